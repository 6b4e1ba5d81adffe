#!/usr/bin/env bash
# Builds the project and runs every test: all suites in the main build, then the suites once more
# under AddressSanitizer and UBSan (clang; all but those labelled "no-asan"), and the suites that
# start threads under ThreadSanitizer. Each sanitizer build compiles only what its run needs.
# Installs missing Debian packages first, then checks the formatting of the sources
# (scripts/check-format.sh). The last line sums up every run (the CI reads it).
# Ends by replaying every seed and saved regression of every libFuzzer target (clang; the
# AddressSanitizer build has built them). KETRO_SKIP_ASAN=1, KETRO_SKIP_TSAN=1 or KETRO_SKIP_FUZZ=1
# leave that run out.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

jobs=$(nproc)

export QT_QPA_PLATFORM=offscreen
# Tests must not read or write the user's real folders.
test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
export XDG_CONFIG_HOME="$test_home/config" XDG_DATA_HOME="$test_home/data" XDG_CACHE_HOME="$test_home/cache"

results=()
failed=0

started=$SECONDS
if bash scripts/check-format.sh; then
  results+=("format passed in $((SECONDS - started)) s")
else
  failed=1
  results+=("format failed in $((SECONDS - started)) s")
fi

# run <preset>: configures and builds the preset (its build preset names the targets), then runs
# its test preset (which sets the sanitizer options and picks the suites by label).
run() {
  local preset=$1
  local started=$SECONDS
  local outcome=passed
  if ! cmake --preset "$preset" >/dev/null; then
    outcome="configure failed"
  elif ! cmake --build --preset "$preset" -j "$jobs"; then
    outcome="build failed"
  elif ! dbus-run-session -- ctest --preset "$preset" -j "$jobs"; then
    outcome="tests failed"
  fi
  [ "$outcome" = passed ] || failed=1
  results+=("$preset $outcome in $((SECONDS - started)) s")
}

run dev
if [ "${KETRO_SKIP_ASAN:-0}" != "1" ]; then
  run asan
fi
if [ "${KETRO_SKIP_TSAN:-0}" != "1" ]; then
  run tsan
fi

# Every libFuzzer target fed each of its seeds (tests/fuzz/corpus/) and saved regressions
# (tests/fuzz/regressions/) once, under AddressSanitizer, UBSan and LeakSanitizer with the fuzzer's
# memory and time limits: the same inputs on every run, so a change fails here only on a fault in
# them, never on one that chance found elsewhere. Finding new faults is the long run's work
# (scripts/fuzz.sh SECONDS). The targets come from the AddressSanitizer build above, which compiles
# every library with the fuzzer's edge counters too, so this run compiles nothing (without that
# build, the fuzz preset builds them).
if [ "${KETRO_SKIP_FUZZ:-0}" != "1" ]; then
  started=$SECONDS
  fuzz_preset=asan
  [ "${KETRO_SKIP_ASAN:-0}" != "1" ] || fuzz_preset=fuzz
  if KETRO_FUZZ_PRESET="$fuzz_preset" KETRO_FUZZ_JOBS="$jobs" bash scripts/fuzz.sh --replay; then
    results+=("fuzz passed in $((SECONDS - started)) s")
  else
    failed=1
    results+=("fuzz failed in $((SECONDS - started)) s")
  fi
fi

summary=$(IFS=';'; echo "${results[*]}")
if [ "$failed" = 0 ]; then
  echo "test.sh: all runs passed (${summary//;/, })"
else
  echo "test.sh: FAILED (${summary//;/, })"
fi
exit "$failed"
