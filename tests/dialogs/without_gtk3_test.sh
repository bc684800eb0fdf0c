#!/usr/bin/env bash
# A machine without GTK 3: the dialogs report themselves unavailable, at once
# and without a crash, and say why once. GTK 3 is hidden from the runner by a
# mount namespace of its own in which libgtk-3.so.0 is an empty file (needs
# root, or the right to make namespaces; exits 77, skipped, without it).
#   without_gtk3_test.sh RUNNER      (run under with-xvfb.sh)
set -uo pipefail
runner=$1
gtk3=$(ldconfig -p | sed -n 's/^[[:space:]]*libgtk-3\.so\.0 (libc6,x86-64) => //p' | head -1)
[[ -n $gtk3 ]] || { echo "without_gtk3_test: libgtk-3.so.0 is not installed at all" >&2; exit 1; }
unshare -m true 2>/dev/null || { echo "without_gtk3_test: no mount namespace here: skipped"; exit 77; }

out=$(timeout 20 unshare -m sh -c 'mount --bind /dev/null "$1" && exec "$2" print any 1 5' sh "$gtk3" "$runner" 2>&1)
rc=$?
expected="tarnwick: no print dialog: GTK 3 (libgtk-3.so.0) could not be loaded
result=unavailable
reason=2"
if [[ $rc -ne 0 || $out != "$expected" ]]; then
  echo "without_gtk3_test: exit $rc, output:" >&2
  echo "$out" >&2
  exit 1
fi
echo "without_gtk3_test: ok"
