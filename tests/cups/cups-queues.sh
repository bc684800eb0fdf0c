#!/usr/bin/env bash
# The CUPS server of the Linux build's tests: a cupsd of their own on a port
# of their own (never the machine's), with its state in one folder, and its
# queues, made once and safe to make again. Each printing queue writes every
# job as a PDF into STATE/pdf, named from the job's title, as cups-pdf does:
# its PPD (written here from the stock cups-pdf one, printer-driver-cups-pdf)
# has the server's filters turn the job's PDF into PostScript, and the
# queue's backend (written here, twkpdf) turns that into a PDF with
# Ghostscript, told not to downsample or re-encode images.
#   TwkCupsA4             the stock PPD: A4, no margins, 300 dpi
#   TwkCupsA4-600         the same at 600 dpi
#   TwkCupsA4-1200        the same at 1200 dpi
#   TwkCupsLetterMargins  Letter with unprintable margins of 18, 27, 9 and 36 points
#                         (left, bottom, right, top), 300 dpi
#   TwkCupsReject         takes jobs but no document: its only filter reads a
#                         format that nothing converts to, so the server
#                         refuses the PDF when it arrives
#   TwkCupsDiscard        the stock PPD, but the PDF goes unfiltered to /dev/null:
#                         for soaks and benchmarks; TwkCupsDiscard600 and
#                         TwkCupsDiscard1200 the same at 600 and 1200 dpi
#   TwkCupsBorderless     A4 with margins of 18 points on each side, and its
#                         borderless twin A4.Borderless, 300 dpi
#   TwkCupsPassword       the stock PPD, but the server asks for a password
#                         (Basic) before it takes a job (policy twk-password)
#   TwkCupsClass          a class of TwkCupsA4 and TwkCupsBorderless (A4 with
#                         and without margins, both 300 dpi)
#
# Usage: tests/cups/cups-queues.sh STATE PORT     starts the server (if it is not
#                                                 running) and makes the queues;
#                                                 prints the queue names
#        tests/cups/cups-queues.sh --stop STATE   stops it
# Clients reach it with CUPS_SERVER=127.0.0.1:PORT. Needs root (cupsd).
# TARNWICK_TEST_CUPS_ADDRESS: another address for it to listen on (the queue
# URIs then name it; see bench/cups_print.sh).
set -euo pipefail
if [[ ${1:-} == --stop ]]; then
  state=$2
  if [[ -f $state/cupsd.pid ]]; then
    pid=$(cat "$state/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$state/cupsd.pid"
  fi
  exit 0
fi
state=$(mkdir -p "$1" && cd "$1" && pwd)
port=$2
template=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -f $template ]] || { echo "cups-queues: no $template (printer-driver-cups-pdf)" >&2; exit 1; }
export CUPS_SERVER=127.0.0.1:$port

# --- the server ----------------------------------------------------------------
mkdir -p "$state"/{etc/ppd,spool/tmp,cache,run,logs,pdf,bin/backend}
chmod 1777 "$state/pdf"
# The server's helpers are the system's, its one backend our own.
for dir in filter daemon cgi-bin monitor notifier driver; do
  [[ -e /usr/lib/cups/$dir ]] && ln -sfn "/usr/lib/cups/$dir" "$state/bin/$dir"
done
cat >"$state/bin/backend/twkpdf.new" <<'EOF'
#!/bin/bash
# twkpdf:/FOLDER: writes each job (PostScript, from the queue's filters) as a
# PDF into FOLDER, named from its title: letters, digits, '.', '-' kept, every
# other character '_'. Written under a temporary name, then renamed.
if [[ $# -eq 0 ]]; then
  echo 'direct twkpdf "Unknown" "tarnwick test PDF"'
  exit 0
fi
folder=${DEVICE_URI#twkpdf:}
title=$(printf '%s' "$3" | tr -c 'A-Za-z0-9.-' '_' | cut -c1-200)
input=${6:--}
gs -q -dCompatibilityLevel=1.4 -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
  -sOutputFile="$folder/.$1.tmp" -dAutoRotatePages=/None -dAutoFilterColorImages=false \
  -dColorImageFilter=/FlateEncode -dDownsampleColorImages=false -dDownsampleGrayImages=false \
  -dDownsampleMonoImages=false -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode \
  -dPDFSETTINGS=/prepress -c -f "$input" >&2 || exit 1
chmod 644 "$folder/.$1.tmp"
mv "$folder/.$1.tmp" "$folder/$title.pdf"
EOF
chmod 700 "$state/bin/backend/twkpdf.new"
mv "$state/bin/backend/twkpdf.new" "$state/bin/backend/twkpdf"

cat >"$state/etc/cupsd.conf.new" <<EOF
Listen 127.0.0.1:$port
Listen $state/cupsd.sock
$([[ -n ${TARNWICK_TEST_CUPS_ADDRESS:-} ]] && echo "Listen $TARNWICK_TEST_CUPS_ADDRESS:$port")
LogLevel warn
WebInterface No
Browsing No
MaxJobs 0
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy twk-password>
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Basic
    Require valid-user
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$state/etc/cups-files.conf" <<EOF
ServerRoot $state/etc
RequestRoot $state/spool
TempDir $state/spool/tmp
CacheDir $state/cache
StateDir $state/run
ServerBin $state/bin
ErrorLog $state/logs/error_log
AccessLog $state/logs/access_log
PageLog $state/logs/page_log
Printcap $state/printcap
FileDevice Yes
User lp
Group lp
EOF
# The server's helpers run as lp, which must reach its folders.
for dir in "$state" "$state/etc" "$state/spool" "$state/cache" "$state/run" "$state/bin"; do chmod 755 "$dir"; done
chmod 1777 "$state/spool/tmp"

running() { [[ -f $state/cupsd.pid ]] && kill -0 "$(cat "$state/cupsd.pid")" 2>/dev/null; }
# A server started with another configuration (an older one of this script) goes first.
if ! cmp -s "$state/etc/cupsd.conf.new" "$state/etc/cupsd.conf"; then
  running && "$0" --stop "$state"
  mv "$state/etc/cupsd.conf.new" "$state/etc/cupsd.conf"
fi
rm -f "$state/etc/cupsd.conf.new"
# lpstat -r exits 0 either way; only its text tells whether the scheduler runs.
answers() { timeout 10 lpstat -r 2>/dev/null | grep -q 'is running'; }
if ! running; then
  setsid cupsd -f -c "$state/etc/cupsd.conf" -s "$state/etc/cups-files.conf" \
    </dev/null >>"$state/logs/cupsd.out" 2>&1 &
  echo $! >"$state/cupsd.pid"
fi
for _ in $(seq 100); do answers && break; sleep 0.1; done
answers || { echo "cups-queues: cupsd on port $port did not start:" >&2; cat "$state/logs/cupsd.out" "$state/logs/error_log" >&2 2>/dev/null; exit 1; }

# --- the queues ----------------------------------------------------------------
# ppd <queue>: the queue's PPD on standard output.
ppd() {
  case $1 in
    TwkCupsA4) cat "$template" ;;
    TwkCupsA4-600) sed -e 's/^\*DefaultResolution: .*/*DefaultResolution: 600dpi/' "$template" ;;
    TwkCupsA4-1200) sed -e 's/^\*DefaultResolution: .*/*DefaultResolution: 1200dpi/' "$template" ;;
    TwkCupsLetterMargins)
      sed -e 's/^\*DefaultPageSize: .*/*DefaultPageSize: Letter/' \
          -e 's/^\*DefaultPageRegion: .*/*DefaultPageRegion: Letter/' \
          -e 's/^\*DefaultImageableArea: .*/*DefaultImageableArea: Letter/' \
          -e 's/^\*DefaultPaperDimension: .*/*DefaultPaperDimension: Letter/' \
          -e 's|^\*ImageableArea Letter/\([^:]*\): .*|*ImageableArea Letter/\1: "18 27 603 756"|' \
          "$template" ;;
    TwkCupsReject)
      sed -e 's|^\*% cupsFilter: .*|*cupsFilter: "application/vnd.tarnwick-unprintable 0 -"|' "$template" ;;
    TwkCupsBorderless)
      sed -e 's|^\*ImageableArea A4/\([^:]*\): .*|*ImageableArea A4/\1: "18 18 577 824"\n*ImageableArea A4.Borderless/A4 Borderless: "0 0 595 842"|' \
          -e 's|^\*PageSize A4/\([^:]*\): \(.*\)|&\n*PageSize A4.Borderless/A4 Borderless: \2|' \
          -e 's|^\*PageRegion A4/\([^:]*\): \(.*\)|&\n*PageRegion A4.Borderless/A4 Borderless: \2|' \
          -e 's|^\*PaperDimension A4/\([^:]*\): \(.*\)|&\n*PaperDimension A4.Borderless/A4 Borderless: \2|' \
          "$template" ;;
    TwkCupsPassword) cat "$template" ;;
    TwkCupsDiscard*)
      local dpi=300
      [[ $1 == *[0-9] ]] && dpi=${1#TwkCupsDiscard}
      sed -e 's|^\*% cupsFilter: .*|*cupsFilter: "application/pdf 0 -"|' \
          -e "s/^\\*DefaultResolution: .*/*DefaultResolution: ${dpi}dpi/" "$template" ;;
  esac
}

for queue in TwkCupsA4 TwkCupsA4-600 TwkCupsA4-1200 TwkCupsLetterMargins TwkCupsReject TwkCupsDiscard \
  TwkCupsDiscard600 TwkCupsDiscard1200 TwkCupsBorderless TwkCupsPassword; do
  ppd "$queue" >"$state/$queue.ppd.new"
  device=twkpdf:$state/pdf
  [[ $queue == TwkCupsDiscard* ]] && device=file:/dev/null
  if ! lpstat -p "$queue" >/dev/null 2>&1 || ! cmp -s "$state/$queue.ppd.new" "$state/etc/ppd/$queue.ppd"; then
    lpadmin -p "$queue" -E -v "$device" -P "$state/$queue.ppd.new" 2>>"$state/logs/cups-admin.log"
  fi
  rm -f "$state/$queue.ppd.new"
  cupsenable "$queue"
  cupsaccept "$queue"
  echo "$queue"
done
lpadmin -p TwkCupsPassword -o printer-op-policy=twk-password 2>>"$state/logs/cups-admin.log"
for member in TwkCupsA4 TwkCupsBorderless; do
  lpadmin -p "$member" -c TwkCupsClass 2>>"$state/logs/cups-admin.log"
done
cupsenable TwkCupsClass
cupsaccept TwkCupsClass
echo TwkCupsClass
