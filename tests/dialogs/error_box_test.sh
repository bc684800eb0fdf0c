#!/usr/bin/env bash
# The dialog error box of the Linux platform: on a display it is a GTK message
# dialog with the caption as its title, closed with Return; without a display,
# or with a display that does not answer, it reports at once that it was not
# shown (the platform then writes the message to standard error).
#   error_box_test.sh RUNNER      (run under with-xvfb.sh)
set -euo pipefail
runner=$1
out=$(mktemp -d -t tarnwick-error-box.XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "error_box_test: $*" >&2; for f in "$out"/*; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }

"$runner" error "Printout" "Error Occured!!" >"$out/shown" 2>"$out/shown.err" &
pid=$!
id=$(timeout 20 xdotool search --sync --onlyvisible --name '^Error Occured!!$' | head -1) ||
  fail "no window titled 'Error Occured!!'"
xdotool windowfocus --sync "$id" key Return
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the box did not close on Return"; }
wait "$pid" || fail "the runner failed"
grep -qx 'shown=1' "$out/shown" || fail "the box did not report itself shown"

# 20 s is far more than either needs; a hang shows as a timeout.
for case in "unset" ":77777"; do
  if [[ $case == unset ]]; then
    timeout 20 env -u DISPLAY "$runner" error "PageSetup" "Error Occured!!" >"$out/none" 2>&1 ||
      fail "no display: the runner failed or hung"
  else
    timeout 20 env DISPLAY="$case" "$runner" error "PageSetup" "Error Occured!!" >"$out/none" 2>&1 ||
      fail "display $case: the runner failed or hung"
  fi
  grep -qx 'shown=0' "$out/none" || fail "display $case: the box claimed to be shown"
done
echo "error_box_test: ok"
