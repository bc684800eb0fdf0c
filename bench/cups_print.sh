#!/usr/bin/env bash
# A 24-megapixel photo fitted to an A4 page at 300 and 600 dpi, printed
# through the Java API on the Linux library over CUPS into the tests' cups-pdf
# queues (tests/cups/cups-queues.sh), and the same on the stand-in for a
# printer of the same printable size and resolution: the time until endDoc
# returns, the JVM's peak resident memory before and after the print (the
# 72 MB image and the JVM included), and the size of the output (the PDF
# that cups-pdf wrote, the stand-in's PNG). A benchmark, not a test; one
# fresh JVM per row.
#
# usage: bench/cups_print.sh [LINUX_BUILD (build/linux)] [STANDIN_BUILD (build/dev)]   (root)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/linux}
standin=${2:-build/dev}
for build in "$linux" "$standin"; do
  [[ -f $build/java/tarnwick.jar && -f $build/native/libtarnwick.so ]] || {
    echo "cups_print: build $build first (presets linux and dev)" >&2; exit 1; }
done
tests/cups/cups-queues.sh >/dev/null
pdfdir=${TARNWICK_PDF_DIR:-/var/tmp/tarnwick-pdf}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
javac --release 17 -d "$work/classes" -cp "$linux/java/tarnwick.jar" bench/cups_print/PrintPhoto.java
for name in $(env | sed -n 's/^\(TARNWICK_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
unset LPDEST

# run <label> <build> <doc> [VAR=value...]: one JVM; its result line.
run() {
  local label=$1 build=$2 doc=$3
  shift 3
  env "$@" java -Xmx512m -Djava.library.path="$build/native" -Djava.awt.headless=true \
    -cp "$work/classes:$build/java/tarnwick.jar" PrintPhoto "$doc"
}

# Waits until cups-pdf has written the job's PDF: its size, in bytes.
pdf_size() {
  local token=$1 file="" size=-1 i
  for i in $(seq 600); do
    file=$(ls "$pdfdir/$token"*.pdf 2>/dev/null | head -n 1 || true)
    if [[ -n $file ]] && [[ $(stat -c %s "$file") == "$size" ]] && [[ $size -gt 0 ]]; then
      echo "$size"; rm -f "$file"; return
    fi
    [[ -n $file ]] && size=$(stat -c %s "$file")
    sleep 0.5
  done
  echo "?"
}

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

printf '| platform | dpi | page (px) | image (px) | until endDoc returns (ms) | peak RSS before / after (MB) | output (MB) |\n'
printf '|---|---|---|---|---|---|---|\n'
for queue in TwkCupsA4 TwkCupsA4-600; do
  token=twkbench$$$RANDOM
  line=$(run cups "$linux" "$token photo" PRINTER=$queue)
  size=$(pdf_size "$token")
  dpi=$([[ $queue == *600 ]] && echo 600 || echo 300)
  page=$(field page "$line")
  printf '| CUPS (%s, PDF) | %s | %s | %s | %s | %s / %s | %s |\n' "$queue" "$dpi" "$page" "$(field image "$line")" \
    "$(field ms "$line")" "$(($(field peakBeforeKB "$line") / 1024))" "$(($(field peakAfterKB "$line") / 1024))" \
    "$(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1048576 }')"
  # The same page on the stand-in.
  line=$(run standin "$standin" "$token photo" TARNWICK_STANDIN_PRINTERS="$queue,bench,FILE:,$dpi,$dpi,${page%x*},${page#*x}" \
    TARNWICK_STANDIN_OUTPUT="$work/pages-$dpi")
  png=$(ls "$work/pages-$dpi"/*.png | head -n 1)
  printf '| stand-in (PNG) | %s | %s | %s | %s | %s / %s | %s |\n' "$dpi" "$(field page "$line")" "$(field image "$line")" \
    "$(field ms "$line")" "$(($(field peakBeforeKB "$line") / 1024))" "$(($(field peakAfterKB "$line") / 1024))" \
    "$(awk -v b="$(stat -c %s "$png")" 'BEGIN { printf "%.1f", b / 1048576 }')"
done
