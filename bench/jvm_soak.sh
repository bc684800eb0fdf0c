#!/usr/bin/env bash
# Soak under a real JVM: compiles bench/jvm_soak/JvmSoak.java against a build's
# tarnwick.jar and runs it on that build's libtarnwick.so with a temporary
# output folder, then prints the stand-in's unload report (live handles,
# invalid handle uses). The JVM's RSS includes its own heap and JIT.
#
# usage: bench/jvm_soak.sh [BUILD_DIR (default build/dev)] [PAGES (default 2000)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
pages=${2:-2000}
jar=$build/java/tarnwick.jar
library_dir=$build/native
[ -f "$jar" ] || { echo "jvm_soak: no $jar; build the dev preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
javac --release 17 -d "$work/classes" -cp "$jar" bench/jvm_soak/JvmSoak.java
for name in $(env | sed -n 's/^\(TARNWICK_STANDIN_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
TARNWICK_STANDIN_PRINTERS="Soak Printer,soak-driver,LPT1:,100,100,850,1100" \
TARNWICK_STANDIN_OUTPUT=$work/pages TARNWICK_STANDIN_REPORT=$work/report.txt \
  java -Djava.library.path="$library_dir" -Djava.awt.headless=true -cp "$work/classes:$jar" \
    JvmSoak "$pages" "$work/pages"
echo "stand-in report at unload:"
grep -E '^(live\.|invalid=)' "$work/report.txt"
