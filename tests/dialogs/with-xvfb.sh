#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server, for the dialog tests that
# drive GTK windows with xdotool.
#
# With TARNWICK_XVFB_DISPLAY set (say :94) that display is used, and started
# if nothing serves it; otherwise a private Xvfb is started on a free display
# number (-displayfd), so that test runs side by side never share a screen.
# Only a server this script started is stopped afterwards, by its own pid.
#   tests/dialogs/with-xvfb.sh COMMAND [ARGS...]
set -uo pipefail

display_ok() { DISPLAY=$1 xdotool getdisplaygeometry >/dev/null 2>&1; }

started=
cleanup() { [[ -n $started ]] && kill "$started" 2>/dev/null && wait "$started" 2>/dev/null; }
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
rm -f "$log"

"$@"
