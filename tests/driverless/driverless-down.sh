#!/usr/bin/env bash
# Stops what tests/driverless/driverless-up.sh started (STATE/started), each by
# its own pid, newest first: the private cupsd, the printers, then avahi-daemon
# and the system D-Bus if the set-up started them. A process that does not end
# within 5 s of SIGTERM gets SIGKILL. What was running before is left alone.
# Usage: tests/driverless/driverless-down.sh STATE-FOLDER
set -uo pipefail
state=${1:?usage: driverless-down.sh STATE-FOLDER}
list=$state/started
[[ -f $list ]] || exit 0

stop() {
  local what=$1 pid=$2 i
  kill -0 "$pid" 2>/dev/null || return 0
  if [[ $what == avahi ]]; then
    # Its own way out also removes its pid file.
    avahi-daemon --kill >/dev/null 2>&1 || kill "$pid" 2>/dev/null
  else
    kill "$pid" 2>/dev/null
  fi
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "driverless-down: $what ($pid) did not end in 5 s: killed" >&2
    kill -9 "$pid" 2>/dev/null
  fi
  [[ $what == dbus ]] && rm -f /run/dbus/pid
  echo "stopped $what $pid"
}

tac "$list" | while read -r what pid; do
  [[ -n $pid ]] && stop "$what" "$pid"
done
rm -f "$list"
exit 0
