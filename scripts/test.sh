#!/usr/bin/env bash
# Builds tarnwick and runs every test: the C++ and Java tests on the Linux
# stand-in, the Linux build over CUPS with its tests, the release
# (scripts/release.sh) and the check of its artefacts and of cmake --install,
# the same C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the bounded fuzz runs, both Windows DLLs under Wine, printing through
# CUPS into PDFs that are checked pixel by pixel, and the Linux library for
# 64-bit ARM with its C++ tests under qemu-aarch64. Every build makes compiler
# warnings errors (TARNWICK_WARNINGS_AS_ERRORS).
# Installs what it needs first (Debian 12, as root). Idempotent.
#
#   scripts/test.sh                      everything (what CI runs)
#   scripts/test.sh --quick [ctest ...]  the quick loop: the dev preset's build
#                                        and its C++ and Java tests, or those that
#                                        the ctest arguments pick (-L session)
#
# The stages run side by side as soon as the stages they need have passed
# (the table at the end: one line a stage), each with its output in
# build/test-logs/STAGE.log, which is shown when the stage fails; a summary
# of every stage and its time comes last. TARNWICK_JOBS: jobs of each build
# and ctest (default: the processors); TARNWICK_STAGES: stages at once
# (default: all that can). The Wine suites of the two DLLs keep their state
# (Wine prefix, cupsd) in ${TARNWICK_WINE_STATE:-/var/tmp/tarnwick-wine}-ARCH
# and show their windows on Xvfb displays from ${TARNWICK_XVFB_DISPLAY:-:87} on.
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
# The Wine suites' first display; the other stages' dialog tests start Xvfb
# servers of their own on free displays.
wine_display=${TARNWICK_XVFB_DISPLAY:-:87}
unset TARNWICK_XVFB_DISPLAY
build_preset() {
  echo "=== $1 ==="
  cmake --preset "$1" -DTARNWICK_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}
ctest_preset() {
  local preset=$1
  shift
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" "$@"
}
# run_preset <preset> [ctest arguments...]
run_preset() {
  build_preset "$1"
  ctest_preset "$@"
}

if ((quick)); then
  scripts/setup-debian.sh
  run_preset dev "$@"
  exit 0
fi

# --- what the stages run -------------------------------------------------------
release_build() { TARNWICK_JOBS=$jobs scripts/release.sh --allow-dirty --no-setup; }
release_check() {
  python3 tests/release/check_release.py dist "$(cat build/dev/tarnwick-version.txt)" build/dev/java/tarnwick.jar
  tests/release/check_install.sh build/dev
}
# wine <arch> <n>: one DLL's Wine suite, with a state, display and cupsd port of its own.
wine() {
  TARNWICK_WINE_STATE=${TARNWICK_WINE_STATE:-/var/tmp/tarnwick-wine}-$1 \
    TARNWICK_XVFB_DISPLAY=:$((${wine_display#:} + $2)) TARNWICK_WINE_CUPS_PORT=$((18800 + 10 * $2)) \
    tests/windows/run-wine-tests.sh --arch "$1" --no-build --linux-build build/dev --out "build/wine-tests/$1"
}

# --- the stages ------------------------------------------------------------------
logs=build/test-logs
names=() needs=() commands=()
# stage <name> <stages it needs, comma-separated, or -> <command...>
stage() {
  names+=("$1")
  needs+=("$2")
  shift 2
  commands+=("$*")
}
stage format        -                          scripts/check-format.sh
stage dev-build     -                          build_preset dev
stage dev           dev-build                  ctest_preset dev
stage release       -                          release_build
stage release-check dev-build,release          release_check
stage linux         -                          run_preset linux
stage win64         -                          build_preset win64
stage win32         -                          build_preset win32
stage wine-win64    dev-build,release,win64    wine win64 0
stage wine-win32    dev-build,release,win32    wine win32 1
stage asan          -                          run_preset asan
stage fuzz          -                          run_preset fuzz
# Linux on 64-bit ARM: the CUPS library with its tests, and the C++ tests that
# need no JVM on the stand-in, under qemu-aarch64.
stage arm64         -                          run_preset arm64
stage arm64-tests   -                          run_preset arm64-tests

# --- running them --------------------------------------------------------------
scripts/setup-debian.sh --with-windows --with-arm64
rm -rf "$logs"
mkdir -p "$logs"
max_stages=${TARNWICK_STAGES:-${#names[@]}}
declare -A state=() seconds=() pid_stage=() began=()
for name in "${names[@]}"; do state[$name]=waiting; done
started=$(date +%s)

# The state a waiting stage can go to: ready, skipped (a stage it needs did
# not pass) or still waiting.
readiness() {
  local need
  [[ $1 == - ]] && { echo ready; return; }
  for need in ${1//,/ }; do
    case ${state[$need]:-missing} in
      passed) ;;
      failed | skipped | missing) echo skipped; return ;;
      *) echo waiting; return ;;
    esac
  done
  echo ready
}

running=0
while :; do
  for i in "${!names[@]}"; do
    name=${names[$i]}
    [[ ${state[$name]} == waiting ]] || continue
    case $(readiness "${needs[$i]}") in
      skipped) state[$name]=skipped ;;
      ready)
        ((running < max_stages)) || continue
        echo "--- $name: started ($(($(date +%s) - started)) s)"
        (eval "${commands[$i]}") </dev/null >"$logs/$name.log" 2>&1 &
        pid_stage[$!]=$name
        began[$name]=$(date +%s)
        state[$name]=running
        running=$((running + 1))
        ;;
    esac
  done
  ((running > 0)) || break
  # Whichever stage ends first.
  rc=0
  wait -n -p done_pid || rc=$?
  name=${pid_stage[$done_pid]}
  running=$((running - 1))
  seconds[$name]=$(($(date +%s) - began[$name]))
  if ((rc == 0)); then
    state[$name]=passed
    echo "--- $name: passed in ${seconds[$name]} s"
  else
    state[$name]=failed
    echo "--- $name: FAILED (exit $rc) in ${seconds[$name]} s; the end of $logs/$name.log:"
    tail -n 150 "$logs/$name.log" | sed 's/^/    /'
  fi
done

echo "=== summary ($(($(date +%s) - started)) s in all; logs in $logs/) ==="
failed=0
for name in "${names[@]}"; do
  case ${state[$name]} in
    passed) printf '  PASS  %-14s %4d s\n' "$name" "${seconds[$name]}" ;;
    failed) printf '  FAIL  %-14s %4d s  %s\n' "$name" "${seconds[$name]}" "$logs/$name.log"; failed=1 ;;
    *) printf '  SKIP  %-14s        (a stage it needs did not pass)\n' "$name"; failed=1 ;;
  esac
done
((failed == 0))
