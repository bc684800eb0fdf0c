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
#   display are tests/windows/wine-env.sh's (TARNWICK_WINE_STATE, TARNWICK_XVFB_DISPLAY).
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
    out=build/bench-$arch/scaler_timing.txt
    echo "=== $arch: scaler_timing under Wine ==="
    if "${pin[@]}" wine "build/bench-$arch/bench/scaler_timing.exe" "$repetitions" 0.1 >"$out"; then
      cat "$out"
      shipped+=("--shipped=$arch=$out")
    else
      echo "run-comparison: $arch timing failed; its column stays empty" >&2
      shipped+=("--shipped=$arch=/dev/null")
    fi
  done
fi

"${pin[@]}" "$build/bench/scaler_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 \
  "${shipped[@]}" "$@"
