#!/usr/bin/env bash
# Builds the bench preset and runs the scaler's comparison: our scaler (fast
# and plain kernels), the memcpy limit and the peers libswscale, pixman and
# stb_image_resize on the six cases, one thread, with repetitions. The
# console shows the aggregates of every row, then one table of the medians.
# Usage: bench/run-comparison.sh [repetitions] [extra benchmark flags...]
# Installs the peers first when they are missing (Debian 12, as root).
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${1:-7}
shift || true

scripts/setup-debian.sh
build=build/bench-perf
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j 8 --target scaler_bench
"$build/bench/scaler_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 \
  "$@"
