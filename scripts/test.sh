#!/usr/bin/env bash
# Builds tarnwick and runs every test: the C++ and Java tests on the Linux
# stand-in, the same C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the bounded fuzz runs.
# Installs what it needs first (Debian 12, as root). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs"
}

run_preset dev
run_preset asan
run_preset fuzz
