#!/usr/bin/env bash
# What the document's transport means for the user, this build against another
# (OLD_LIBRARY_DIR, the folder of another libtarnwick.so over CUPS), in one run,
# the two interleaved round by round: one A4 page at 300 and 600 dpi, a photo
# fitted to it and a picture of its whole printable area
# (bench/cups_print/PrintPhoto.java), on a CUPS server of the benchmark's own
# whose queues throw the PDF away (TwkCupsDiscard, TwkCupsDiscard600). For
# each, the medians of: when the job first appears in the queue, when the
# printer starts on it and when it is done, each from startDoc; when endDoc
# returns; what printing added to the JVM's peak resident memory. The queue is
# watched with lpstat every few tens of milliseconds: the times are that
# coarse. A benchmark, not a test; one fresh JVM per print.
#
# usage: bench/cups_transport.sh OLD_LIBRARY_DIR [LINUX_BUILD (build/linux)] [ROUNDS (5)]   (root)
set -euo pipefail
cd "$(dirname "$0")/.."
old=${1:?usage: bench/cups_transport.sh OLD_LIBRARY_DIR [LINUX_BUILD] [ROUNDS]}
linux=${2:-build/linux}
rounds=${3:-5}
[[ -f $linux/java/tarnwick.jar && -f $linux/native/libtarnwick.so ]] || {
  echo "cups_transport: build $linux first (preset linux)" >&2; exit 1; }
[[ -f $old/libtarnwick.so ]] || { echo "cups_transport: no libtarnwick.so in $old" >&2; exit 1; }

work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
trap 'tests/cups/cups-queues.sh --stop "$work/cupsd"; rm -rf "$work"' EXIT
tests/cups/cups-queues.sh "$work/cupsd" "$port" >/dev/null
export CUPS_SERVER=127.0.0.1:$port
javac --release 17 -d "$work/classes" -cp "$linux/java/tarnwick.jar" bench/cups_print/PrintPhoto.java
for name in $(env | sed -n 's/^\(TARNWICK_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
unset LPDEST

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| dpi | image | build | job appears (ms) | printer starts (ms) | job done (ms) | endDoc returns (ms) | peak RSS added (MB) |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for dpi in 300 600; do
  queue=TwkCupsDiscard$([[ $dpi == 300 ]] || echo "$dpi")
  for image in photo page; do
    declare -A results=()
    for round in $(seq "$rounds"); do
      for build in new old; do
        library=$([[ $build == new ]] && echo "$linux/native" || echo "$old")
        line=$(PRINTER=$queue java -Xmx512m -Djava.library.path="$library" -Djava.awt.headless=true \
          -Dwatch="$queue" -cp "$work/classes:$linux/java/tarnwick.jar" PrintPhoto "twkbench $image" "$image")
        added=$((($(field peakAfterKB "$line") - $(field peakBeforeKB "$line")) / 1024))
        results[$build]+="$(field appearsMs "$line") $(field startsMs "$line") $(field doneMs "$line") $(field ms "$line") $added"$'\n'
      done
    done
    for build in new old; do
      row="| $dpi | $image | $build"
      for column in 1 2 3 4 5; do
        row+=" | $(printf '%s' "${results[$build]}" | awk -v c=$column 'NF { print $c }' | median)"
      done
      echo "$row |"
    done
    unset results
  done
done
