#!/usr/bin/env bash
# The library's printing over CUPS beside the JDK's own (java.awt.print.PrinterJob
# printing a BufferedImage fitted to the printable area; it spools through
# /usr/bin/lpr, Debian's cups-bsd) in the same run: a 6000 x 4000 photo and a
# chart of 1-pixel gratings (bench/cups_vs_jdk/BenchImages.java), fitted to A4,
# on the queues of a cupsd of the benchmark's own (tests/driverless/driverless-up.sh;
# never the machine's), at 300, 600 and 1200 dpi each:
#   cups-pdf  cups-pdf queues (the stock PPD, no margins);
#   pwg       driverless printers (ippeveprinter, A4 with the margins of the
#             tests' printers, not whole points) that take only PWG raster;
#   urf       the same, taking only Apple raster (URF);
#   pdf       the same, taking PDF. One fresh JVM per print, ours and the JDK's interleaved (the
# order swapped every round); medians over the rounds of:
#   - the time until the print call returns (ours: startDoc to endDoc; the
#     JDK: PrinterJob.print);
#   - the time until the job's output is complete (cups-pdf has written the PDF,
#     or the driverless printer holds the whole document, and the job has left
#     the queue), from the start of the print call;
#   - the JVM's peak resident memory (VmHWM, the picture included);
#   - the bytes spooled (the job's size as CUPS counts it, whole kilobytes);
# and, on the first round on cups-pdf, the fidelity: the PSNR of the picture
# on the PDF rendered at the queue's resolution against the exact area average
# of the source (bench/cups_vs_jdk/Fidelity.java). A benchmark, not a test.
#
# usage: bench/cups_vs_jdk.sh [LINUX_BUILD (build/linux)] [ROUNDS (3)] [BASE_BUILD]   (root)
# CUPS_VS_JDK_DPIS="300 600" runs only those resolutions, CUPS_VS_JDK_PRINTERS="pwg pdf"
# only those printers (all four unless told). BASE_BUILD, another
# linux build (an older tree's, say), prints the same cases in the same rounds
# ("base", interleaved with ours and the JDK's): before and after in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/linux}
rounds=${2:-3}
base=${3:-}
for build in "$linux" $base; do
  [[ -f $build/java/tarnwick.jar && -f $build/native/libtarnwick.so ]] || {
    echo "cups_vs_jdk: build $build first (preset linux)" >&2; exit 1; }
done
[[ -x /usr/bin/lpr ]] || { echo "cups_vs_jdk: the JDK prints through /usr/bin/lpr (cups-bsd)" >&2; exit 1; }

work=$(mktemp -d)
state=$work/cups
keeper=""
cleanup() {
  [[ -n $keeper ]] && kill "$keeper" 2>/dev/null
  tests/driverless/driverless-down.sh "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$state"
chmod 755 "$work"
read -r -a dpis <<<"${CUPS_VS_JDK_DPIS:-300 600 1200}"
read -r -a printers <<<"${CUPS_VS_JDK_PRINTERS:-cups-pdf pwg urf pdf}"
# The driverless printers: name kind paper resolution formats.
more=""
for dpi in "${dpis[@]}"; do
  for printer in "${printers[@]}"; do
    case $printer in
      pwg) more+="TwkBenchPwg$dpi raster a4 $dpi image/pwg-raster"$'\n' ;;
      urf) more+="TwkBenchUrf$dpi urf a4 $dpi image/urf"$'\n' ;;
      pdf) more+="TwkBenchPdf$dpi pdf a4 $dpi application/pdf"$'\n' ;;
    esac
  done
done
TARNWICK_DRIVERLESS_MORE=$more tests/driverless/driverless-up.sh "$state" >/dev/null
export "$(cat "$state/env")"   # CUPS_SERVER of the benchmark's cupsd

# A driverless printer that ends (ippeveprinter ends when avahi-daemon does,
# which another set-up on the machine may stop) starts again on its port, with
# its spool: its queue's job then goes to it again.
keep_printers() {
  local name kind port spool media
  while sleep 1; do
    while read -r name kind port spool media; do
      [[ $kind == cups-pdf ]] && continue
      ss -Hltn "sport = :$port" | grep -q . && continue
      echo "cups_vs_jdk: $name stopped; started again" >&2
      setsid ippeveprinter -p "$port" -n localhost -d "$spool" -k -a "$state/printers/$name/attributes.conf" \
        -v "$name" </dev/null >>"$state/logs/ippeveprinter-$name.log" 2>&1 &
      echo "ippeveprinter $!" >>"$state/started"
    done <"$state/queues"
  done
}
keep_printers &
keeper=$!
pdfdir=$(awk '$1 == "TwkDrvCupsPdf" { print $4 }' "$state/queues")

template=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
for dpi in "${dpis[@]}"; do
  [[ " ${printers[*]} " == *" cups-pdf "* ]] || break
  sed -e "s/^\*DefaultResolution: .*/*DefaultResolution: ${dpi}dpi/" "$template" >"$work/bench-$dpi.ppd"
  timeout 60 lpadmin -p "TwkBench$dpi" -v cups-pdf:/ -P "$work/bench-$dpi.ppd" -E
  timeout 30 cupsenable "TwkBench$dpi"
  timeout 30 cupsaccept "TwkBench$dpi"
done

javac --release 17 -d "$work/classes" -cp "$linux/java/tarnwick.jar" bench/cups_vs_jdk/*.java
for name in $(env | sed -n 's/^\(TARNWICK_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
unset LPDEST

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# The queue of a printer at a resolution, and the folder its output lands in.
queue_of() {
  case $1 in
    cups-pdf) echo "TwkBench$2" ;; pwg) echo "TwkBenchPwg$2" ;; urf) echo "TwkBenchUrf$2" ;;
    pdf) echo "TwkBenchPdf$2" ;;
  esac
}
output_of() {
  if [[ $1 == cups-pdf ]]; then echo "$pdfdir"; else awk -v q="$2" '$1 == q { print $4 }' "$state/queues"; fi
}

# complete <queue> <folder> <token>: waits (at most 10 minutes) until the queue
# has no job left and the output for the token (cups-pdf's PDF, the document
# the driverless printer keeps) stands still; prints the epoch ms of that
# moment and the file's path.
complete() {
  local queue=$1 dir=$2 token=$3 file="" size=-1 i
  for ((i = 0; i < 12000; i++)); do
    if [[ -z $(timeout 30 lpstat -W not-completed -o "$queue" 2>/dev/null) ]]; then
      file=$(ls "$dir"/*"$token"* 2>/dev/null | head -n 1 || true)
      if [[ -n $file ]]; then
        local now
        now=$(stat -c %s "$file")
        if [[ $now == "$size" && $now -gt 0 ]]; then
          # Complete when cups-pdf last wrote it.
          echo "$(date -r "$file" +%s%3N) $file"
          return 0
        fi
        size=$now
      fi
    fi
    sleep 0.05
  done
  echo "cups_vs_jdk: no complete PDF for $token on $queue" >&2
  return 1
}

# The size of the queue's newest job (each print runs alone), in bytes, as lpstat gives it.
spooled() {
  timeout 30 lpstat -W completed -o "$1" | awk '{ n = split($1, id, "-"); if (id[n] + 0 > newest) { newest = id[n] + 0; size = $3 } }
                                     END { print size }'
}

# one <who> <printer> <kind> <dpi> <round>: one print (who: ours, jdk, or base,
# ours through BASE_BUILD); appends its row to $work/rows.
one() {
  local who=$1 printer=$2 kind=$3 dpi=$4 round=$5 queue dir
  queue=$(queue_of "$printer" "$dpi")
  dir=$(output_of "$printer" "$queue")
  local token=twkvs${who}${printer//-/}${kind}${dpi}r${round}x$$
  local build=$linux side=$who line
  if [[ $who == base ]]; then build=$base side=ours; fi
  line=$(PRINTER=$queue timeout 600 java -Xmx1g -Dbench.dpi="$dpi" -Djava.library.path="$build/native" \
    -Djava.awt.headless=true -cp "$work/classes:$build/java/tarnwick.jar" PrintBoth "$side" "$kind" "$token doc")
  local done_ms file
  read -r done_ms file < <(complete "$queue" "$dir" "$token")
  local start psnr=-
  start=$(field start "$line")
  if ((round == 1)) && [[ $printer == cups-pdf ]]; then
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r"$dpi" -sOutputFile="$work/page.ppm" "$file"
    psnr=$(java -Xmx2g -cp "$work/classes" Fidelity "$work/page.ppm" "$kind" "$(field rect "$line")" | sed 's/psnr=//')
    rm -f "$work/page.ppm"
  fi
  echo "$printer $kind $dpi $who $(field ms "$line") $((done_ms - start)) $(($(field peakKB "$line") / 1024)) $(spooled "$queue") $psnr" \
    >>"$work/rows"
  rm -f "$file"
}

: >"$work/rows"
for ((round = 1; round <= rounds; round++)); do
  for printer in "${printers[@]}"; do
  for kind in photo chart; do
    for dpi in "${dpis[@]}"; do
      if [[ -n $base ]]; then
        case $((round % 3)) in
          1) order=(ours jdk base) ;; 2) order=(jdk base ours) ;; 0) order=(base ours jdk) ;;
        esac
      elif ((round % 2)); then order=(ours jdk); else order=(jdk ours); fi
      for who in "${order[@]}"; do
        one "$who" "$printer" "$kind" "$dpi" "$round"
        echo "done: round $round $printer $kind $dpi $who" >&2
      done
    done
  done
  done
done

# The table: medians per case and who, then ours / the JDK's (and, with
# BASE_BUILD, the base's beside them).
awk -v withbase="${base:+1}" '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    k = $1 " " $2 " " $3; cases[k] = 1
    ret[k, $4] = ret[k, $4] " " $5; fin[k, $4] = fin[k, $4] " " $6
    rss[k, $4] = rss[k, $4] " " $7; bytes[k, $4] = bytes[k, $4] " " $8
    psnr[k, $4] = $9
  }
  END {
    if (withbase) {
      print "| case | until the print call returns, ms: ours / JDK (ratio); base (ratio) | until the output is complete, ms: ours / JDK (ratio); base (ratio) | peak RSS, MB: ours / JDK (ratio); base (ratio) | spooled, MB: ours / JDK; base | PSNR vs exact area average, dB: ours / JDK; base |"
    } else {
      print "| case | until the print call returns, ms: ours / JDK (ratio) | until the output is complete, ms: ours / JDK (ratio) | peak RSS, MB: ours / JDK (ratio) | spooled, MB: ours / JDK | PSNR vs exact area average, dB: ours / JDK |"
    }
    print "|---|---|---|---|---|---|"
    n = split("photo 300,photo 600,photo 1200,chart 300,chart 600,chart 1200", byDpi, ",")
    split("cups-pdf,pwg,urf,pdf", byPrinter, ",")
    for (p = 1; p <= 4; p++) for (i = 1; i <= n; i++) order[(p - 1) * n + i] = byPrinter[p] " " byDpi[i]
    n *= 4
    for (i = 1; i <= n; i++) {
      k = order[i]; if (!(k in cases)) continue
      ro = median(ret[k, "ours"]); rj = median(ret[k, "jdk"])
      fo = median(fin[k, "ours"]); fj = median(fin[k, "jdk"])
      mo = median(rss[k, "ours"]); mj = median(rss[k, "jdk"])
      bo = median(bytes[k, "ours"]); bj = median(bytes[k, "jdk"])
      if (!withbase) {
        printf "| %s dpi | %d / %d (%.2f) | %d / %d (%.2f) | %d / %d (%.2f) | %.1f / %.1f | %s / %s |\n", k, ro, rj, ro / rj, fo, fj, fo / fj, mo, mj, mo / mj, bo / 1048576, bj / 1048576, psnr[k, "ours"], psnr[k, "jdk"]
        continue
      }
      rb = median(ret[k, "base"]); fb = median(fin[k, "base"]); mb = median(rss[k, "base"]); bb = median(bytes[k, "base"])
      printf "| %s dpi | %d / %d (%.2f); %d (%.2f) | %d / %d (%.2f); %d (%.2f) | %d / %d (%.2f); %d (%.2f) | %.1f / %.1f; %.1f | %s / %s; %s |\n", k, ro, rj, ro / rj, rb, rb / rj, fo, fj, fo / fj, fb, fb / fj, mo, mj, mo / mj, mb, mb / mj, bo / 1048576, bj / 1048576, bb / 1048576, psnr[k, "ours"], psnr[k, "jdk"], psnr[k, "base"]
    }
  }' "$work/rows"
echo
echo "rounds: $rounds; rows (printer case dpi who return_ms complete_ms peak_MB spooled_bytes psnr):"
cat "$work/rows"
