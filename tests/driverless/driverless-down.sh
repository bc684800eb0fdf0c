#!/usr/bin/env bash
# Stops what tests/driverless/driverless-up.sh started (STATE/started), each by
# its own pid: the private cupsd, the printers, then avahi-daemon and the
# system D-Bus if the set-up started them. Each is told to end, newest first;
# whatever has not ended 5 s later gets SIGKILL. What was running before the
# set-up is left alone.
# Usage: tests/driverless/driverless-down.sh STATE-FOLDER
set -uo pipefail
state=${1:?usage: driverless-down.sh STATE-FOLDER}
list=$state/started
[[ -f $list ]] || exit 0

pids=()
while read -r what pid; do
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || continue
  kill "$pid" 2>/dev/null
  pids+=("$what:$pid")
done < <(tac "$list")

for ((i = 0; i < 50; i++)); do
  alive=0
  for entry in "${pids[@]}"; do kill -0 "${entry#*:}" 2>/dev/null && alive=1; done
  ((alive)) || break
  sleep 0.1
done
for entry in "${pids[@]}"; do
  what=${entry%%:*} pid=${entry#*:}
  if kill -0 "$pid" 2>/dev/null; then
    echo "driverless-down: $what ($pid) did not end in 5 s: killed" >&2
    kill -9 "$pid" 2>/dev/null
  fi
  echo "stopped $what $pid"
done
# Pid files of daemons that this set-up started, which their own ending may leave.
grep -q '^dbus ' "$list" && rm -f /run/dbus/pid
grep -q '^avahi ' "$list" && rm -f /run/avahi-daemon/pid
rm -f "$list"
exit 0
