#!/usr/bin/env bash
# Builds the project and runs every test. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

jobs=$(nproc)

# Main build: warnings as errors, every suite.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# Tests must not read or write the user's real folders.
test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
export XDG_CONFIG_HOME="$test_home/config" XDG_DATA_HOME="$test_home/data" XDG_CACHE_HOME="$test_home/cache"

status=0
dbus-run-session -- ctest --preset dev -j "$jobs" || status=$?

# The plain-C++ suites once more under AddressSanitizer and UndefinedBehaviorSanitizer.
if [ "${KETRO_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    ctest --preset asan -j "$jobs" || status=$?
fi
# Every libFuzzer target a few seconds (clang, fuzz preset). A fault's input is kept under
# tests/fuzz/regressions/, which the replay tests of the dev build run from then on.
if [ "${KETRO_SKIP_FUZZ:-0}" != "1" ]; then
  KETRO_FUZZ_JOBS="$jobs" bash scripts/fuzz.sh "${KETRO_FUZZ_SECONDS:-5}" || status=$?
fi
exit "$status"
