#!/usr/bin/env bash
# One image printed on one A4 page through the Java API on the Linux library
# over CUPS, at 300, 600 and 1200 dpi: a 24-megapixel photo fitted to the page,
# and a picture of the whole printable area at the printer's resolution. The
# pages go to a CUPS server of the benchmark's own (tests/cups/cups-queues.sh)
# on its queues that take the PDF and throw it away (TwkCupsDiscard,
# TwkCupsDiscard600, TwkCupsDiscard1200). For each: the time until endDoc
# returns, the JVM's peak resident memory before and after the print and
# their difference (what printing took), and the size of the PDF the library
# sent (the job's size on the server). A benchmark, not a test; one fresh JVM
# per row. Without --no-standin, each row once more on the stand-in for a
# printer of the same printable size and resolution (its PNG's size).
#
# The server also listens on the machine's own address when it has one, and
# the clients name that address: a library that reaches a queue by the URI
# the server gives it (as the library before its CUPS backend did) then
# reaches this server, not the machine's.
#
# usage: bench/cups_print.sh [--no-standin] [LINUX_BUILD (build/linux)]
#          [STANDIN_LIBRARY_DIR (build/linux/standin-reference/native)]   (root)
set -euo pipefail
cd "$(dirname "$0")/.."
standin_rows=true
if [[ ${1:-} == --no-standin ]]; then
  standin_rows=false
  shift
fi
linux=${1:-build/linux}
standin=${2:-build/linux/standin-reference/native}
[[ -f $linux/java/tarnwick.jar && -f $linux/native/libtarnwick.so ]] || {
  echo "cups_print: build $linux first (preset linux)" >&2; exit 1; }
if $standin_rows && [[ ! -f $standin/libtarnwick.so ]]; then
  echo "cups_print: no stand-in library in $standin (the linux build makes one)" >&2; exit 1
fi

work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9.]+$' | grep -v '^127\.' | head -n 1 || true)
trap 'tests/cups/cups-queues.sh --stop "$work/cupsd"; rm -rf "$work"' EXIT
TARNWICK_TEST_CUPS_ADDRESS=$address tests/cups/cups-queues.sh "$work/cupsd" "$port" >/dev/null
export CUPS_SERVER=${address:-127.0.0.1}:$port

javac --release 17 -d "$work/classes" -cp "$linux/java/tarnwick.jar" bench/cups_print/PrintPhoto.java
for name in $(env | sed -n 's/^\(TARNWICK_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
unset LPDEST

# run <library dir> <doc> <image> [VAR=value...]: one JVM; its result line.
run() {
  local library=$1 doc=$2 image=$3
  shift 3
  env "$@" java -Xmx512m -Djava.library.path="$library" -Djava.awt.headless=true \
    -cp "$work/classes:$linux/java/tarnwick.jar" PrintPhoto "$doc" "$image"
}

# The size of the queue's newest job, in bytes, once the server is done with it.
job_size() {
  local queue=$1 i
  for i in $(seq 600); do
    [[ -z $(lpstat -W not-completed -o "$queue") ]] && break
    sleep 0.5
  done
  lpstat -W all -o "$queue" | sort -t- -k2 -n | tail -n 1 | awk '{ print $3 }'
}

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
row() {
  local what=$1 dpi=$2 image=$3 line=$4 size=$5
  local before=$(($(field peakBeforeKB "$line") / 1024)) after=$(($(field peakAfterKB "$line") / 1024))
  printf '| %s | %s | %s | %s (%s) | %s | %s / %s (+%s) | %s |\n' "$what" "$dpi" "$(field page "$line")" \
    "$image" "$(field image "$line")" "$(field ms "$line")" "$before" "$after" "$((after - before))" "$(mb "$size")"
}

printf '| platform | dpi | page (px) | image (px) | until endDoc returns (ms) | peak RSS before / after (MB) | output (MB) |\n'
printf '|---|---|---|---|---|---|---|\n'
for dpi in 300 600 1200; do
  queue=TwkCupsDiscard$([[ $dpi == 300 ]] || echo "$dpi")
  for image in photo page; do
    line=$(run "$linux/native" "twkbench $image" "$image" PRINTER="$queue")
    row "CUPS (PDF)" "$dpi" "$image" "$line" "$(job_size "$queue")"
    $standin_rows || continue
    page=$(field page "$line")
    rm -rf "$work/pages"
    line=$(run "$standin" "twkbench $image" "$image" \
      TARNWICK_STANDIN_PRINTERS="$queue,bench,FILE:,$dpi,$dpi,${page%x*},${page#*x}" \
      TARNWICK_STANDIN_OUTPUT="$work/pages")
    row "stand-in (PNG)" "$dpi" "$image" "$line" "$(stat -c %s "$(ls "$work/pages"/*.png | head -n 1)")"
  done
done
