#!/usr/bin/env bash
# Soak under a real JVM: compiles bench/jvm_soak/JvmSoak.java against a build's
# tarnwick.jar and runs it on that build's libtarnwick.so with a temporary
# output folder, then prints the stand-in's unload report (live handles,
# invalid handle uses). The JVM's RSS includes its own heap and JIT.
#
# With --cups, the build is one over CUPS (the linux preset) and the pages go
# to a CUPS server of the soak's own (tests/cups/cups-queues.sh, root) on its
# queue TwkCupsDiscard, which throws each job's PDF away; afterwards the
# server's jobs that are not done (none should be: no job queued or held).
#
# SOAK_JAVA_OPTIONS: more options for the JVM, say -XX:TieredStopAtLevel=1:
# the JIT's optimising compiler keeps memory of its own once it has run (a
# step of about a megabyte some thousands of pages in), which is not the
# library's.
#
# usage: bench/jvm_soak.sh [BUILD_DIR (default build/dev)] [PAGES (default 2000)]
#        bench/jvm_soak.sh --cups [BUILD_DIR (default build/linux)] [PAGES (default 2000)]
set -euo pipefail
cd "$(dirname "$0")/.."
cups=false
if [[ ${1:-} == --cups ]]; then
  cups=true
  shift
fi
build=${1:-$($cups && echo build/linux || echo build/dev)}
pages=${2:-2000}
jar=$build/java/tarnwick.jar
library_dir=$build/native
[ -f "$jar" ] || { echo "jvm_soak: no $jar; build the $($cups && echo linux || echo dev) preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
javac --release 17 -d "$work/classes" -cp "$jar" bench/jvm_soak/JvmSoak.java
read -r -a java_options <<<"${SOAK_JAVA_OPTIONS:-}"

if $cups; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  trap 'tests/cups/cups-queues.sh --stop "$work/cupsd"; rm -rf "$work"' EXIT
  tests/cups/cups-queues.sh "$work/cupsd" "$port" >/dev/null
  export CUPS_SERVER=127.0.0.1:$port
  env -u LPDEST PRINTER=TwkCupsDiscard java "${java_options[@]}" -Djava.library.path="$library_dir" -Djava.awt.headless=true \
    -cp "$work/classes:$jar" JvmSoak "$pages" "$work/pages"
  # The last jobs may still be on their way to /dev/null: a minute at most.
  for _ in $(seq 120); do
    [[ -z $(lpstat -W not-completed -o TwkCupsDiscard) ]] && break
    sleep 0.5
  done
  echo "CUPS jobs not done (queued, held or printing): $(lpstat -W not-completed -o TwkCupsDiscard | wc -l)"
  exit 0
fi
for name in $(env | sed -n 's/^\(TARNWICK_STANDIN_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
TARNWICK_STANDIN_PRINTERS="Soak Printer,soak-driver,LPT1:,100,100,850,1100" \
TARNWICK_STANDIN_OUTPUT=$work/pages TARNWICK_STANDIN_REPORT=$work/report.txt \
  java "${java_options[@]}" -Djava.library.path="$library_dir" -Djava.awt.headless=true \
    -cp "$work/classes:$jar" JvmSoak "$pages" "$work/pages"
echo "stand-in report at unload:"
grep -E '^(live\.|invalid=)' "$work/report.txt"
