#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server, for the dialog tests that
# drive GTK windows with xdotool.
#
# With TARNWICK_XVFB_DISPLAY set (say :94) that display is used, and started
# if nothing serves it; otherwise a private Xvfb is started on a free display
# number (-displayfd), so that test runs side by side never share a screen.
# Only a server this script started is stopped afterwards, by its own pid.
# --wm adds a window manager (openbox), always on a private server, for the
# tests of what a desktop does with the dialogs' owner and focus.
#   tests/dialogs/with-xvfb.sh [--wm] COMMAND [ARGS...]
set -uo pipefail

wm=0
if [[ ${1:-} == --wm ]]; then
  wm=1
  shift
  unset TARNWICK_XVFB_DISPLAY
fi

# A server that takes the connection and never answers is not one; the check
# never holds the lock of the starts (fd 9).
display_ok() { DISPLAY=$1 timeout 5 xdotool getdisplaygeometry >/dev/null 2>&1 9>&-; }

started= manager=
cleanup() {
  [[ -n $manager ]] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [[ -n $started ]] && kill "$started" 2>/dev/null && wait "$started" 2>/dev/null
}
trap cleanup EXIT

log=$(mktemp -t tarnwick-xvfb.XXXXXX)
# Starts a private Xvfb and sets DISPLAY; false if it did not come up.
start_private() {
  local fifo number
  fifo=$(mktemp -u -t tarnwick-xvfb-fd.XXXXXX)
  mkfifo "$fifo"
  # The server must not hold the lock of the starts (fd 9) for its lifetime.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 9>&- </dev/null >>"$log" 2>&1 &
  started=$!
  read -r -t 10 number <"$fifo"
  rm -f "$fifo"
  [[ -n ${number:-} ]] || return 1
  export DISPLAY=:$number
  for _ in $(seq 100); do display_ok "$DISPLAY" && return 0; sleep 0.05; done
  return 1
}
if [[ -n ${TARNWICK_XVFB_DISPLAY:-} ]]; then
  export DISPLAY=$TARNWICK_XVFB_DISPLAY
  if ! display_ok "$DISPLAY"; then
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$log" 2>&1 &
    started=$!
  fi
  for _ in $(seq 100); do display_ok "$DISPLAY" && break; sleep 0.05; done
else
  # Servers that pick their number at the same instant can take each other's
  # socket (the loser of the race removes the winner's file): starts are taken
  # one at a time, and a server that does not answer is replaced.
  # The sockets they race for are in /tmp whatever TMPDIR says; so is the
  # lock, shared by every user (one who cannot open it goes without).
  lock=/tmp/tarnwick-xvfb-start.lock
  [[ -e $lock ]] || { : >>"$lock" && chmod 666 "$lock"; } 2>/dev/null
  if [[ -w $lock ]]; then
    exec 9>>"$lock"
    flock -w 60 9 || true
  fi
  for attempt in 1 2 3; do
    start_private && break
    echo "with-xvfb: attempt $attempt: no answer on ${DISPLAY:-?}" >>"$log"
    kill "$started" 2>/dev/null && wait "$started" 2>/dev/null
    started=
  done
  exec 9>&-
fi
display_ok "${DISPLAY:-}" || { echo "with-xvfb: no X server on ${DISPLAY:-?}:" >&2; cat "$log" >&2; exit 1; }

if ((wm)); then
  openbox --sm-disable </dev/null >>"$log" 2>&1 &
  manager=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "with-xvfb: openbox did not start:" >&2; cat "$log" >&2; exit 1; }
fi
rm -f "$log"

"$@"
