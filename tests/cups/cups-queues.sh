#!/usr/bin/env bash
# The CUPS queues of the Linux build's tests, made once and safe to make again:
# cups-pdf queues whose PPDs are written here from the stock cups-pdf PPD
# (installed by printer-driver-cups-pdf), on the machine's cupsd
# (tests/cups/cups-env.sh):
#   TwkCupsA4             the stock PPD: A4, no margins, 300 dpi
#   TwkCupsA4-600         the same at 600 dpi
#   TwkCupsLetterMargins  Letter with unprintable margins of 18, 27, 9 and 36 points
#                         (left, bottom, right, top), 300 dpi
#   TwkCupsReject         takes jobs but no document: its only filter reads a
#                         format that nothing converts to, so the server
#                         refuses the PDF when it arrives
# Usage: tests/cups/cups-queues.sh [STATE-FOLDER]   (default /var/tmp/tarnwick-cups-tests)
# Prints the queue names. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:-/var/tmp/tarnwick-cups-tests}
template=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
# shellcheck source=cups-env.sh
. "$here/cups-env.sh"

mkdir -p "$state/ppd"
tarnwick_cups_server "$state/logs"
[[ -f $template ]] || { echo "cups-queues: no $template (printer-driver-cups-pdf)" >&2; exit 1; }

# ppd <queue>: the queue's PPD on standard output.
ppd() {
  case $1 in
    TwkCupsA4) cat "$template" ;;
    TwkCupsA4-600) sed -e 's/^\*DefaultResolution: .*/*DefaultResolution: 600dpi/' "$template" ;;
    TwkCupsLetterMargins)
      sed -e 's/^\*DefaultPageSize: .*/*DefaultPageSize: Letter/' \
          -e 's/^\*DefaultPageRegion: .*/*DefaultPageRegion: Letter/' \
          -e 's/^\*DefaultImageableArea: .*/*DefaultImageableArea: Letter/' \
          -e 's/^\*DefaultPaperDimension: .*/*DefaultPaperDimension: Letter/' \
          -e 's|^\*ImageableArea Letter/\([^:]*\): .*|*ImageableArea Letter/\1: "18 27 603 756"|' \
          "$template" ;;
    TwkCupsReject)
      sed -e 's|^\*% cupsFilter: .*|*cupsFilter: "application/vnd.tarnwick-unprintable 0 -"|' "$template" ;;
  esac
}

for queue in TwkCupsA4 TwkCupsA4-600 TwkCupsLetterMargins TwkCupsReject; do
  ppd "$queue" >"$state/ppd/$queue.ppd.new"
  if ! lpstat -p "$queue" >/dev/null 2>&1 || ! cmp -s "$state/ppd/$queue.ppd.new" "$state/ppd/$queue.ppd"; then
    cupstestppd -q "$state/ppd/$queue.ppd.new" >/dev/null 2>&1 || cupstestppd "$state/ppd/$queue.ppd.new" >&2 || true
    lpadmin -p "$queue" -E -v cups-pdf:/ -P "$state/ppd/$queue.ppd.new" 2>>"$state/logs/cups-admin.log"
    mv "$state/ppd/$queue.ppd.new" "$state/ppd/$queue.ppd"
  else
    rm -f "$state/ppd/$queue.ppd.new"
  fi
  cupsenable "$queue"
  cupsaccept "$queue"
  echo "$queue"
done
