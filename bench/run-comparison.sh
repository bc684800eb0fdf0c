#!/usr/bin/env bash
# Builds the bench preset and runs the scaler's comparison: our scaler (fast
# and plain kernels), the memcpy limit and the peers libswscale, pixman and
# stb_image_resize on the six cases, one thread, with repetitions; and just
# before it the shipped Windows builds (the timing program scaler_timing built
# by both mingw toolchains with the DLLs' flags, under Wine). The console
# shows the aggregates of every row, then one table of the medians with the
# columns win64 and win32.
# Usage: bench/run-comparison.sh [repetitions] [extra benchmark flags...]
# Environment: TARNWICK_BENCH_CPU=N pins every timed program to CPU N;
#   TARNWICK_BENCH_WINDOWS=0 leaves the Windows builds out; the Wine state and
#   display are tests/windows/wine-env.sh's (TARNWICK_WINE_STATE, TARNWICK_XVFB_DISPLAY);
#   TARNWICK_BENCH_BASELINE=REF (a commit that has bench/scaler_timing.cpp) adds the
#   columns base (scaler_timing of REF's tree) and linux (scaler_timing of this tree),
#   both of the bench preset, for a before and after in one run.
# Installs what is missing first (Debian 12, as root).
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${1:-7}
shift || true
windows=${TARNWICK_BENCH_WINDOWS:-1}
pin=()
[[ -n ${TARNWICK_BENCH_CPU:-} ]] && pin=(taskset -c "$TARNWICK_BENCH_CPU")

scripts/setup-debian.sh
build=build/bench-perf
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j 8 --target scaler_bench

shipped=()
# Runs a scaler_timing program (with its runner, if any) into FILE and adds
# its column NAME.
time_column() {
  local name=$1 out=$2
  shift 2
  echo "=== $name: scaler_timing ==="
  if "${pin[@]}" "$@" "$repetitions" 0.1 >"$out"; then
    cat "$out"
    shipped+=("--shipped=$name=$out")
  else
    echo "run-comparison: the $name timing failed; its column stays empty" >&2
    shipped+=("--shipped=$name=/dev/null")
  fi
}

if [[ -n ${TARNWICK_BENCH_BASELINE:-} ]]; then
  base=build/bench-baseline
  rm -rf "$base/src"
  mkdir -p "$base/src"
  git archive "$TARNWICK_BENCH_BASELINE" | tar -x -C "$base/src"
  (cd "$base/src" && cmake --preset bench -B "$OLDPWD/$base/build" >/dev/null)
  cmake --build "$base/build" -j 8 --target scaler_timing
  cmake --build "$build" -j 8 --target scaler_timing
  time_column base "$base/scaler_timing.txt" "$base/build/bench/scaler_timing"
  time_column linux "$build/scaler_timing.txt" "$build/bench/scaler_timing"
fi

if [[ $windows != 0 ]]; then
  scripts/setup-windows.sh
  # The DLLs' presets, so that the scaler is compiled exactly as in tarnwick.dll.
  for arch in win64 win32; do
    cmake --preset "$arch" -B "build/bench-$arch" -DTARNWICK_BENCH=ON >/dev/null
    cmake --build "build/bench-$arch" -j 8 --target scaler_timing
  done
  mkdir -p build/bench-win64
  # shellcheck source=../tests/windows/wine-env.sh
  . tests/windows/wine-env.sh >build/bench-win64/wine-env.log 2>&1 ||
    { cat build/bench-win64/wine-env.log >&2; exit 1; }
  for arch in win64 win32; do
    time_column "$arch" "build/bench-$arch/scaler_timing.txt" \
      wine "build/bench-$arch/bench/scaler_timing.exe"
  done
fi

"${pin[@]}" "$build/bench/scaler_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 \
  "${shipped[@]}" "$@"
