#!/usr/bin/env bash
# Stops what tests/driverless/driverless-up.sh started (STATE/started), each by
# its own pid: the private cupsd, the printers, then avahi-daemon and the
# system D-Bus if the set-up started them. Each is told to end, newest first;
# whatever has not ended 5 s later gets SIGKILL. What was running before the
# set-up is left alone. Another set-up's printers that still run (on the same
# machine, another build's tests) keep avahi-daemon and D-Bus: they go into that
# set-up's list, to be stopped last by its own driverless-down.sh.
# Usage: tests/driverless/driverless-down.sh STATE-FOLDER
set -uo pipefail
state=${1:?usage: driverless-down.sh STATE-FOLDER}
list=$state/started
[[ -f $list ]] || exit 0

# The state folder of another set-up whose printer still runs, if any.
other_setup() {
  local pid dir
  for pid in $(pgrep -x ippeveprinter); do
    grep -q "^ippeveprinter $pid\$" "$list" && continue
    # ippeveprinter ... -d STATE/printers/NAME/spool
    dir=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | sed -n '/^-d$/{n;p;q}')
    dir=${dir%/printers/*}
    [[ -n $dir && -f $dir/started && $dir != "$state" ]] && { echo "$dir"; return 0; }
  done
  return 1
}

pids=()
daemons=()
while read -r what pid; do
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || continue
  if [[ $what == avahi || $what == dbus ]]; then
    daemons+=("$what $pid")
    continue
  fi
  kill "$pid" 2>/dev/null
  pids+=("$what:$pid")
done < <(tac "$list")
if ((${#daemons[@]})); then
  if other=$(other_setup); then
    for entry in "${daemons[@]}"; do sed -i "1i $entry" "$other/started"; done
    echo "driverless-down: avahi-daemon and D-Bus left to $other, whose printers use them"
    grep -v '^avahi \|^dbus ' "$list" >"$list.kept" && mv "$list.kept" "$list"
  else
    for entry in "${daemons[@]}"; do
      kill "${entry#* }" 2>/dev/null
      pids+=("${entry% *}:${entry#* }")
    done
  fi
fi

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
