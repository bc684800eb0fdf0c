#!/usr/bin/env bash
# Runs the Wine tests of tarnwick.dll, for the 64-bit and the 32-bit build:
#   - the DLL's export and import tables (objdump);
#   - the released DLL of dist/ (scripts/release.sh), when there is one: its
#     exports bound and a whole print, as for the build's DLL;
#   - the scenarios of the test host (tarnwick-host.exe), each in a fresh
#     process: exports, default printer, first call, no printer, bad input,
#     calls from several threads,
#     the real dialogs under Xvfb, and a whole print whose PDF is rendered
#     with Ghostscript and compared pixel by pixel with the predicted pixels
#     and, given a Linux build, with the same print on the platform stand-in;
#   - given a Linux build, the printer matrix (printer-matrix.sh): other
#     resolutions, margins, papers and landscape, each page against the
#     stand-in's page for a printer of the same printable size and resolution.
#
# Usage: tests/windows/run-wine-tests.sh [--arch "win64 win32"] [--no-build]
#                                        [--linux-build DIR] [--out DIR]
#   --linux-build DIR  a Linux build (e.g. build/dev) holding native/libtarnwick.so
#                      and tests/windows/tarnwick-host, for the reference pages
#   --out DIR          where results go (default build/wine-tests)
# Needs root: it installs what is missing (scripts/setup-windows.sh) and
# starts CUPS, Xvfb and a wineserver (tests/windows/wine-env.sh).
# Wine's own output goes to files under --out and is shown only for a failure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
arches="win64 win32"
build=1
linux_build=${TARNWICK_LINUX_BUILD:-}
out=$root/build/wine-tests

while (($#)); do
  case "$1" in
    --arch) arches=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --linux-build) linux_build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "run-wine-tests: unknown option $1" >&2; exit 2 ;;
  esac
done

started=$(date +%s)
failures=0
mkdir -p "$out"
summary=$out/summary.txt
: >"$summary"

say() { echo "$*" | tee -a "$summary"; }

# Shows what a failed step left: its checks that failed, and the end of its logs.
show_failure() {
  local dir=$1
  [[ -f $dir/result.txt ]] && grep -v '^ok ' "$dir/result.txt" | grep -v '^info done$' | sed 's/^/    /'
  local log
  for log in "$dir"/wine.err "$dir"/run.err "$dir"/gs.log "$dir"/exports.log "$dir"/build.log; do
    [[ -s $log ]] || continue
    echo "    --- last lines of $log"
    tail -n 15 "$log" | sed 's/^/    /'
  done
}

# step <name> <dir> <command...>: runs one step, reports PASS/FAIL with its time.
step() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  local t0 t1 rc
  t0=$(date +%s.%N)
  "$@"
  rc=$?
  t1=$(date +%s.%N)
  local secs
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
  if ((rc == 0)); then
    say "PASS $name (${secs} s)"
  else
    failures=$((failures + 1))
    say "FAIL $name (${secs} s)"
    show_failure "$dir" | tee -a "$summary"
  fi
  return 0
}

# --- setup ------------------------------------------------------------------
if ((EUID != 0)); then
  echo "run-wine-tests: must run as root (it configures CUPS)" >&2
  exit 2
fi
"$root/scripts/setup-windows.sh" >"$out/setup.log" 2>&1 || { cat "$out/setup.log" >&2; exit 1; }
# shellcheck source=wine-env.sh
. "$here/wine-env.sh" >"$out/wine-env.log" 2>&1 || { cat "$out/wine-env.log" >&2; exit 1; }
# The printer matrix's queues; Wine sees a new queue only once its server starts again.
# shellcheck source=printer-matrix.sh
. "$here/printer-matrix.sh"
matrix_queues >"$out/matrix-queues.log" 2>&1 || { cat "$out/matrix-queues.log" >&2; exit 1; }
if ((matrix_restart)); then
  { wineserver -k; wineserver -w; setsid wineserver -p; } </dev/null >>"$out/matrix-queues.log" 2>&1
fi
say "environment ready ($(($(date +%s) - started)) s): DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX"
# Jobs are found by their title tokens; old ones only take room. Another suite may be
# printing into the same folder now, so nothing recent is removed.
find "$TARNWICK_PDF_DIR" -maxdepth 1 -name '*.pdf' -mmin +60 -delete 2>/dev/null

# --- the reference pages of the stand-in ---------------------------------------
stand_in=""
if [[ -n $linux_build ]]; then
  host=$linux_build/tests/windows/tarnwick-host
  lib=$linux_build/native/libtarnwick.so
  ref=$out/linux
  reference() {
    rm -rf "$ref/pages" && mkdir -p "$ref/pages" || return 1
    [[ -x $host && -f $lib ]] || { echo "no $host or $lib" >"$ref/run.err"; return 1; }
    TARNWICK_STANDIN_PRINTERS="PDF,wineps.drv,CUPS:PDF,300,300,2479,3508" TARNWICK_STANDIN_OUTPUT="$ref/pages" \
      "$host" "$lib" print "$ref/result.txt" --doc=reference --expect="$ref" </dev/null >"$ref/run.log" 2>"$ref/run.err" \
      && ! grep -q '^FAIL' "$ref/result.txt" && [[ -f $ref/pages/job-0001-page-002.png ]]
  }
  step "linux stand-in: whole print (reference pages)" "$ref" reference
  [[ -f $ref/pages/job-0001-page-002.png ]] && stand_in=$ref/pages
else
  say "note: no --linux-build given: the printed pages are checked against the predicted pixels only"
fi

# --- per architecture -----------------------------------------------------------
objdump_for() { [[ $1 == win64 ]] && echo x86_64-w64-mingw32-objdump || echo i686-w64-mingw32-objdump; }

# The export table must hold the thirteen names exactly; imports only system DLLs.
check_tables() {
  local arch=$1 dll=$2 dir=$3
  "$(objdump_for "$arch")" -p "$dll" >"$dir/objdump.txt" 2>"$dir/objdump.err" || return 1
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$dir/objdump.txt" | awk '$1 == "[" && NF == 3 { print $3 }' | sort >"$dir/exports.txt"
  local m expected=""
  # The names of the one list of the methods, native/native_method_list.h.
  for m in $(sed -n 's/^ *X(j[a-z]*, \([A-Za-z]*\),.*/\1/p' "$root/native/native_method_list.h"); do
    expected+="Java_calvorne_core_print_NativePrinterJob_$m"$'\n'
  done
  printf '%s' "$expected" | sort >"$dir/exports.expected"
  local ok=0
  if ! diff "$dir/exports.expected" "$dir/exports.txt" >"$dir/exports.log"; then
    echo "FAIL export table differs (< expected, > found)" >"$dir/result.txt"
    ok=1
  fi
  grep 'DLL Name:' "$dir/objdump.txt" | awk '{ print toupper($3) }' | sort >"$dir/imports.txt"
  if grep -Evx 'KERNEL32\.DLL|GDI32\.DLL|USER32\.DLL|COMDLG32\.DLL|MSVCRT\.DLL' "$dir/imports.txt" >"$dir/imports.log"; then
    echo "FAIL imports beyond the system DLLs: $(tr '\n' ' ' <"$dir/imports.log")" >>"$dir/result.txt"
    ok=1
  fi
  return $ok
}

# with_dll <dll> <command...>: the command with another DLL in place of the build's.
with_dll() {
  local dll=$1
  shift
  "$@"
}

# run_host <dir> <scenario> [options]: one fresh host process under Wine.
run_host() {
  local dir=$1 scenario=$2
  shift 2
  timeout -k 5 180 wine "$exe" "$dll" "$scenario" "$dir/result.txt" "$@" </dev/null >"$dir/wine.log" 2>"$dir/wine.err"
  local rc=$?
  [[ -f $dir/result.txt ]] || return 1
  grep -q '^info done$' "$dir/result.txt" || echo "FAIL the host did not finish (exit $rc)" >>"$dir/result.txt"
  ((rc == 0)) && ! grep -q '^FAIL' "$dir/result.txt"
}

run_no_printer() {
  CUPS_SERVER=/nonexistent/cups.sock run_host "$@"
}

# spooled_pdf <dir> <token> <queue> <tries>: waits (tries x 0.2 s at most) until
# cups-pdf has written the job whose title holds the token and the queue is
# empty, and moves the PDF to <dir>/job.pdf. cups-pdf names the file after the
# title in its own way, so it is found by the token.
spooled_pdf() {
  local dir=$1 token=$2 queue=$3 tries=$4
  local pdf="" size="" i
  for i in $(seq "$tries"); do
    pdf=$(ls "$TARNWICK_PDF_DIR"/"$token"*.pdf 2>/dev/null | head -n 1)
    if [[ -n $pdf ]] && ! lpstat -o "$queue" 2>/dev/null | grep -q .; then
      [[ $(stat -c %s "$pdf") == "$size" ]] && break
      size=$(stat -c %s "$pdf")
    fi
    sleep 0.2
  done
  if [[ -z $pdf ]]; then
    echo "FAIL no PDF with $token in $TARNWICK_PDF_DIR" >>"$dir/result.txt"
    return 1
  fi
  mv "$pdf" "$dir/job.pdf"
}

# run_print <dir> <arch> [host options]: the whole print; host, spooled PDF,
# Ghostscript render, comparison per page.
run_print() {
  local dir=$1 arch=$2
  shift 2
  local token=twk${arch}print$$${RANDOM}
  rm -f "$dir"/*.ppm "$dir"/*.unknown
  # The pages are checked even when the host's own checks failed: their
  # differences often say more than the calls do.
  local ok=0
  run_host "$dir" print --doc="$token" --expect="$dir" "$@" || ok=1
  grep -q '^info done$' "$dir/result.txt" || return 1
  spooled_pdf "$dir" "$token" "$TARNWICK_PRINTER_QUEUE" 100 || return 1
  local dpi
  dpi=$(sed -n 's/^info resolution \([0-9]*x[0-9]*\)$/\1/p' "$dir/result.txt")
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r"${dpi:-300}" -sOutputFile="$dir/render-%d.ppm" "$dir/job.pdf" \
    >"$dir/gs.log" 2>&1 || { echo "FAIL Ghostscript could not render the PDF" >>"$dir/result.txt"; return 1; }
  local n
  for n in 1 2; do
    local ref=()
    [[ -n $stand_in ]] && ref=("$stand_in/job-0001-page-00$n.png")
    if /usr/bin/python3 "$here/compare_pages.py" "$dir/render-$n.ppm" "$dir/expect-page$n.ppm" \
      "$dir/expect-page$n.unknown" "${ref[@]}" >"$dir/compare-page$n.log" 2>&1; then
      echo "ok page $n pixels${ref:+ (also against the stand-in)}" >>"$dir/result.txt"
    else
      echo "FAIL page $n pixels: $(head -n 1 "$dir/compare-page$n.log")" >>"$dir/result.txt"
      sed 's/^/     /' "$dir/compare-page$n.log" | tail -n +2 >>"$dir/result.txt"
      ok=1
    fi
  done
  [[ -f $dir/render-3.ppm ]] && { echo "FAIL the PDF has more than two pages" >>"$dir/result.txt"; ok=1; }
  # The rendered pages are large; keep them only when something failed.
  ((ok == 0)) && rm -f "$dir"/*.ppm
  return $ok
}

for arch in $arches; do
  bdir=$root/build/$arch
  if ((build)); then
    mkdir -p "$out/$arch"
    step "$arch: build" "$out/$arch/build" \
      sh -c "cd '$root' && cmake --preset $arch >'$out/$arch/build/configure.log' 2>&1 && cmake --build build/$arch -j8 >'$out/$arch/build/build.log' 2>&1"
  fi
  dll=$bdir/native/tarnwick.dll
  exe=$bdir/tests/windows/tarnwick-host.exe
  if [[ ! -f $dll || ! -f $exe ]]; then
    failures=$((failures + 1))
    say "FAIL $arch: no $dll or $exe (build with: cmake --preset $arch && cmake --build build/$arch)"
    continue
  fi
  o=$out/$arch
  step "$arch: export and import tables" "$o/tables" check_tables "$arch" "$dll" "$o/tables"
  step "$arch: exports bound by name" "$o/exports" run_host "$o/exports" exports
  # The released DLL (scripts/release.sh: stripped, with its version resource), when dist/ has one.
  released=$root/dist/windows-$([[ $arch == win64 ]] && echo x86-64 || echo x86)/tarnwick.dll
  if [[ -f $released ]]; then
    step "$arch: the released DLL: exports bound by name" "$o/released-exports" \
      with_dll "$released" run_host "$o/released-exports" exports
    step "$arch: the released DLL: whole print" "$o/released-print" \
      with_dll "$released" run_print "$o/released-print" "$arch"
  fi
  step "$arch: default printer, metrics read once" "$o/default-printer" run_host "$o/default-printer" default-printer
  step "$arch: startDoc as the first call" "$o/first-call" run_host "$o/first-call" first-call-startdoc
  step "$arch: no printer" "$o/no-printer" run_no_printer "$o/no-printer" no-printer
  step "$arch: no printer, printDialog first" "$o/no-printer-print" run_no_printer "$o/no-printer-print" no-printer-dialog --mode=print
  step "$arch: no printer, pageSetupDialog first" "$o/no-printer-setup" run_no_printer "$o/no-printer-setup" no-printer-dialog --mode=setup
  step "$arch: bad input" "$o/bad-input" run_host "$o/bad-input" bad-input
  step "$arch: calls from several threads" "$o/threads" run_host "$o/threads" threads
  step "$arch: real dialogs confirmed and cancelled" "$o/dialogs" run_host "$o/dialogs" dialogs
  step "$arch: whole print, PDF pixels" "$o/print" run_print "$o/print" "$arch"
  step "$arch: whole print on a printer chosen in print setup" "$o/print-chosen" \
    run_print "$o/print-chosen" "$arch" --choose-printer="$TARNWICK_SECOND_QUEUE"
done

# --- the printer matrix, both DLLs -------------------------------------------------
if [[ -n $stand_in ]]; then
  matrix_started=$(date +%s) failures_before=$failures
  for arch in $arches; do
    dll=$root/build/$arch/native/tarnwick.dll
    exe=$root/build/$arch/tests/windows/tarnwick-host.exe
    [[ -f $dll && -f $exe ]] && matrix_steps "$arch"
  done
  say "printer matrix: $(($(date +%s) - matrix_started)) s"
  # The stand-in's pages are large; keep them only when something failed.
  ((failures == failures_before)) && rm -rf "$out/matrix"
else
  say "note: the printer matrix needs the stand-in's pages (--linux-build): not run"
fi

say "wine tests: $failures failed, $(($(date +%s) - started)) s in all; details in $out"
((failures == 0))
