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

display_ok() { DISPLAY=$1 xdotool getdisplaygeometry >/dev/null 2>&1; }

started= manager=
cleanup() {
  [[ -n $manager ]] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [[ -n $started ]] && kill "$started" 2>/dev/null && wait "$started" 2>/dev/null
}
trap cleanup EXIT

log=$(mktemp -t tarnwick-xvfb.XXXXXX)
if [[ -n ${TARNWICK_XVFB_DISPLAY:-} ]]; then
  export DISPLAY=$TARNWICK_XVFB_DISPLAY
  if ! display_ok "$DISPLAY"; then
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$log" 2>&1 &
    started=$!
  fi
else
  fifo=$(mktemp -u -t tarnwick-xvfb-fd.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >"$log" 2>&1 &
  started=$!
  read -r -t 10 number <"$fifo"
  rm -f "$fifo"
  [[ -n ${number:-} ]] || { echo "with-xvfb: Xvfb did not start:" >&2; cat "$log" >&2; exit 1; }
  export DISPLAY=:$number
fi
for _ in $(seq 100); do display_ok "$DISPLAY" && break; sleep 0.05; done
display_ok "$DISPLAY" || { echo "with-xvfb: no X server on $DISPLAY:" >&2; cat "$log" >&2; exit 1; }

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
