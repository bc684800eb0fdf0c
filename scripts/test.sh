#!/usr/bin/env bash
# Builds tarnwick and runs every test: the C++ and Java tests on the Linux
# stand-in, the same C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the bounded fuzz runs, and both Windows DLLs
# under Wine, printing through CUPS into PDFs that are checked pixel by pixel.
# Installs what it needs first (Debian 12, as root). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh --with-windows

echo "=== format ==="
scripts/check-format.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs"
}

run_preset dev
echo "=== Windows DLLs under Wine ==="
tests/windows/run-wine-tests.sh --linux-build build/dev
run_preset asan
run_preset fuzz
