#!/usr/bin/env bash
# Runs the libFuzzer targets side by side, at most one per core (KETRO_FUZZ_JOBS overrides), in one
# of two ways:
#
# scripts/fuzz.sh [SECONDS] [TARGET...] explores: each target starts from its checked-in seeds and
#   its saved regressions, mutates them for SECONDS seconds (default 60), grows a scratch corpus
#   under <build>/corpus/<target>, and stops at the first fault. A fault's input is copied to
#   tests/fuzz/regressions/<target>/, where the replay below and the replay test of the ordinary
#   build (ctest -L fuzz) feed it to the same entry on every run. What it finds depends on chance
#   and on time: this is the long run, not a check of a change.
# scripts/fuzz.sh --replay [TARGET...] replays: feeds each target every seed and every saved
#   regression once, and nothing else, so its outcome depends on those inputs alone (./test.sh's
#   fuzz stage). Any crash, leak, timeout or out-of-memory fails the run and names the input;
#   nothing is copied.
#
# KETRO_FUZZ_PRESET: the build that has the targets: "fuzz" (default; optimised, for long runs) or
# "asan" (unoptimised, but ./test.sh has built it already); <build> is that preset's folder.
# KETRO_FUZZ_JOBS: targets run at once (default: one per core); KETRO_FUZZ_BUILD_JOBS: compile
# jobs of the build before (default: the same). KETRO_FUZZ_TIMEOUT: the seconds one input may take
# (default 10), also the time above which exploring keeps an input as slow. libFuzzer measures it
# on the clock, not in processor time: a long run at low priority on a machine busy with other work
# needs more (there, inputs of a few milliseconds waited over 10 s for a core at nice 19 under a
# load of 30, and were reported as timeouts).
# Exit status 0 when no target met a fault. Logs: <build>/fuzz-logs/<target>.log; the last lines
# printed (one per target: seconds run, executions, coverage as cov/ft, findings; when replaying,
# seconds, inputs and the input that failed) are also kept in <build>/fuzz-logs/summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

replay=0
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
else
  seconds="${1:-60}"
  shift || true
fi
jobs="${KETRO_FUZZ_JOBS:-$(nproc)}"

preset="${KETRO_FUZZ_PRESET:-fuzz}"
build=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
if [ -z "$build" ]; then
  echo "fuzz.sh: cmake --preset $preset named no build folder" >&2
  exit 1
fi
build=${build#"$PWD/"}
cmake --build --preset "$preset" -j "${KETRO_FUZZ_BUILD_JOBS:-$jobs}" >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$build"/tests/fuzz/fuzz_*; do
    # Only the executables: a target with Qt's meta-object step also has a fuzz_*_autogen folder.
    if [ -f "$exe" ] && [ -x "$exe" ]; then
      targets+=("${exe##*/fuzz_}")
    fi
  done
  # A build without the targets must not pass as a run that found nothing.
  if ((${#targets[@]} == 0)); then
    echo "fuzz.sh: no fuzz targets in $build/tests/fuzz (is KETRO_FUZZ on in preset $preset?)" >&2
    exit 1
  fi
fi

logs="$build/fuzz-logs"
mkdir -p "$logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# The limits of both ways: a 2 GB memory cap (also the largest single allocation) and the time one
# input may take.
timeout="${KETRO_FUZZ_TIMEOUT:-10}"
limits=(-rss_limit_mb=2048 -timeout="$timeout")

# The checked-in inputs of a target: its seeds, then its saved regressions.
input_folders() {
  local target="$1" d
  for d in "tests/fuzz/corpus/$target" "tests/fuzz/regressions/$target"; do
    [ -d "$d" ] && echo "$d"
  done
  return 0
}

explore_target() {
  local target="$1"
  local corpus="$build/corpus/$target" artifacts="$build/artifacts/$target/"
  local dict="tests/fuzz/dict/$target.dict"
  mkdir -p "$corpus" "$artifacts"
  local args=("${limits[@]}" -report_slow_units="$timeout" -max_total_time="$seconds" -max_len=65536
              -artifact_prefix="$artifacts" -print_final_stats=1)
  [ -f "$dict" ] && args+=(-dict="$dict")
  local seeds=()
  mapfile -t seeds < <(input_folders "$target")
  "$build/tests/fuzz/fuzz_$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$logs/$target.log" 2>&1
}

# Files as arguments, not folders: libFuzzer then runs each one whole (a folder's inputs would be
# cut to 1 MiB) and never mutates. A target without inputs is not started, since libFuzzer given
# none would explore.
replay_target() {
  local target="$1"
  local artifacts="$build/replay-artifacts/$target/" inputs=() folders=()
  mapfile -t folders < <(input_folders "$target")
  if ((${#folders[@]} > 0)); then
    mapfile -d '' inputs < <(find "${folders[@]}" -type f ! -name .gitkeep -print0 | sort -z)
  fi
  echo "${#inputs[@]}" >"$logs/$target.inputs"
  if ((${#inputs[@]} == 0)); then
    echo "fuzz.sh: $target has no seeds or regressions to replay" >"$logs/$target.log"
    return 0
  fi
  mkdir -p "$artifacts"
  "$build/tests/fuzz/fuzz_$target" "${limits[@]}" -artifact_prefix="$artifacts" "${inputs[@]}" \
    >"$logs/$target.log" 2>&1
}

run_target() {
  local target="$1" started=$SECONDS result=0
  if ((replay)); then
    replay_target "$target" || result=$?
  else
    explore_target "$target" || result=$?
  fi
  echo $((SECONDS - started)) >"$logs/$target.seconds"
  echo "$result" >"$logs/$target.status"
  return "$result"
}

# Run the targets side by side, at most $jobs at a time.
declare -A pids=()
status=0
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  run_target "$target" &
  pids[$target]=$!
done

for target in "${!pids[@]}"; do
  if ! wait "${pids[$target]}"; then
    status=1
  fi
done

: >"$logs/summary.txt"
for target in "${targets[@]}"; do
  log="$logs/$target.log"
  ran=$(cat "$logs/$target.seconds" 2>/dev/null || echo '?')
  if ((replay)); then
    replayed=$(cat "$logs/$target.inputs" 2>/dev/null || echo "?")
    outcome=passed
    if [ "$(cat "$logs/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
      # libFuzzer names each input before it runs it: a crash, timeout or out-of-memory stops at
      # the input that caused it; a leak is reported when the process ends, after the last one.
      outcome="FAILED, last input run: $(sed -n 's/^Running: //p' "$log" | tail -1) (see $log)"
    elif [ "$replayed" = 0 ]; then
      outcome="nothing to replay"
    fi
    printf '%-24s seconds %-4s inputs %-4s %s\n' "$target" "$ran" "$replayed" "$outcome" |
      tee -a "$logs/summary.txt"
    continue
  fi
  # Every crash, leak, timeout or out-of-memory input becomes a regression fixture.
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ -z "$execs" ]; then  # stopped by a fault: the last status line's count
    execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  fi
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo '?')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo '?')
  found=0
  for artifact in "$build"/artifacts/"$target"/*; do
    [ -f "$artifact" ] || continue
    mkdir -p "tests/fuzz/regressions/$target"
    name="$(basename "$artifact")"
    cp "$artifact" "tests/fuzz/regressions/$target/$name"
    rm -f "$artifact"
    found=$((found + 1))
    status=1
  done
  printf '%-24s seconds %-6s executions %-10s coverage %s/%-7s findings %s\n' "$target" "$ran" \
    "${execs:-?}" "$cov" "$ft" "$found" | tee -a "$logs/summary.txt"
done
exit "$status"
