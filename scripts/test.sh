#!/usr/bin/env bash
# Builds tarnwick and runs every test: the C++ and Java tests on the Linux
# stand-in, the Linux build over CUPS with its tests, the release
# (scripts/release.sh) and the check of its artefacts and of cmake --install,
# the same C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the bounded fuzz runs, and both Windows DLLs under Wine, printing through
# CUPS into PDFs that are checked pixel by pixel.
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
echo "=== release: scripts/release.sh and its artefacts ==="
TARNWICK_JOBS=$jobs scripts/release.sh --allow-dirty --no-setup
python3 tests/release/check_release.py dist "$(cat build/dev/tarnwick-version.txt)" build/dev/java/tarnwick.jar
tests/release/check_install.sh build/dev
run_preset linux
echo "=== Windows DLLs under Wine ==="
tests/windows/run-wine-tests.sh --linux-build build/dev
run_preset asan
run_preset fuzz
