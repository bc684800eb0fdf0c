#!/usr/bin/env bash
# Builds tarnwick and runs every test: the C++ and Java tests on the Linux
# stand-in, the Linux build over CUPS with its tests, the release
# (scripts/release.sh) and the check of its artefacts and of cmake --install,
# the same C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the bounded fuzz runs, and both Windows DLLs under Wine, printing through
# CUPS into PDFs that are checked pixel by pixel. Every build makes compiler
# warnings errors (TARNWICK_WARNINGS_AS_ERRORS).
# Installs what it needs first (Debian 12, as root). Idempotent.
#
#   scripts/test.sh                      everything (what CI runs)
#   scripts/test.sh --quick [ctest ...]  the quick loop: the dev preset's build
#                                        and its C++ and Java tests, or those that
#                                        the ctest arguments pick (-L session)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
if [[ ${1:-} == --quick ]]; then
  quick=1
  shift
elif (($#)); then
  echo "usage: scripts/test.sh [--quick [ctest arguments...]]" >&2
  exit 2
fi

jobs=${TARNWICK_JOBS:-$(nproc)}
build_preset() {
  echo "=== $1 ==="
  cmake --preset "$1" -DTARNWICK_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}
# run_preset <preset> [ctest arguments...]
run_preset() {
  local preset=$1
  shift
  build_preset "$preset"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" "$@"
}

if ((quick)); then
  scripts/setup-debian.sh
  run_preset dev "$@"
  exit 0
fi

scripts/setup-debian.sh --with-windows --with-arm64

echo "=== format ==="
scripts/check-format.sh

run_preset dev
echo "=== release: scripts/release.sh and its artefacts ==="
TARNWICK_JOBS=$jobs scripts/release.sh --allow-dirty --no-setup
python3 tests/release/check_release.py dist "$(cat build/dev/tarnwick-version.txt)" build/dev/java/tarnwick.jar
tests/release/check_install.sh build/dev
run_preset linux
# Linux on 64-bit ARM: the CUPS library with its tests, and the C++ tests that
# need no JVM on the stand-in, under qemu-aarch64.
run_preset arm64
run_preset arm64-tests
# The Wine tests configure the Windows builds again; the option stays in their cache.
build_preset win64
build_preset win32
echo "=== Windows DLLs under Wine ==="
tests/windows/run-wine-tests.sh --linux-build build/dev
run_preset asan
run_preset fuzz
