#!/usr/bin/env bash
# Builds the bench preset and runs the scaler's comparison: our scaler (fast
# and plain kernels), the memcpy limit and the peers libswscale, pixman and
# stb_image_resize on the benchmark's cases, one thread, with repetitions; and just
# before it the shipped Windows builds (the timing program scaler_timing built
# by both mingw toolchains with the DLLs' flags, under Wine), in rounds. The console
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

# The scaler_timing programs, each a column: NAME, its output file, and the
# command (with its runner, if any). They run in rounds, one repetition of each
# per round, so that a slow spell of the shared machine falls on all of them
# alike; the table takes each column's median over the rounds.
names=() outs=() commands=()
add_column() {
  names+=("$1")
  outs+=("$2")
  commands+=("$3")
}

if [[ -n ${TARNWICK_BENCH_BASELINE:-} ]]; then
  base=build/bench-baseline
  rm -rf "$base/src"
  mkdir -p "$base/src"
  git archive "$TARNWICK_BENCH_BASELINE" | tar -x -C "$base/src"
  (cd "$base/src" && cmake --preset bench -B "$OLDPWD/$base/build" >/dev/null)
  cmake --build "$base/build" -j 8 --target scaler_timing
  cmake --build "$build" -j 8 --target scaler_timing
  add_column base "$base/scaler_timing.txt" "$base/build/bench/scaler_timing"
  add_column linux "$build/scaler_timing.txt" "$build/bench/scaler_timing"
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
    add_column "$arch" "build/bench-$arch/scaler_timing.txt" \
      "wine build/bench-$arch/bench/scaler_timing.exe"
  done
fi

shipped=()
for i in "${!names[@]}"; do : >"${outs[$i]}"; done
for ((round = 1; round <= repetitions; round++)); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086  # the command is words: a runner, then the program
    if ! "${pin[@]}" ${commands[$i]} 1 0.1 >>"${outs[$i]}"; then
      echo "run-comparison: a round of ${names[$i]} failed" >&2
    fi
  done
done
for i in "${!names[@]}"; do
  echo "=== ${names[$i]}: scaler_timing, $repetitions rounds ==="
  cat "${outs[$i]}"
  shipped+=("--shipped=${names[$i]}=${outs[$i]}")
done

"${pin[@]}" "$build/bench/scaler_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 \
  "${shipped[@]}" "$@"
