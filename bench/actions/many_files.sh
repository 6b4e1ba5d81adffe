#!/usr/bin/env bash
# Time, peak open files and peak memory of the action sub-command on many tiny files: each result
# waits for its name holding an open file until the spare descriptors run low, then the results
# take their names as they finish. Runs once with the soft limit at 1024 (which the program raises
# to the hard limit) and once with the hard limit lowered too, where the early naming takes over.
# Not a test; prints one line per run.
#
# Usage: bench/actions/many_files.sh [count] [path/to/ketroconvert]
#        (defaults: 3000, build/src/app/ketroconvert)
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:-3000}
app=$(realpath "${2:-build/src/app/ketroconvert}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/in"
convert -size 32x24 gradient:orange-navy "$work/in/p0.png"
for ((i = 1; i < count; i++)); do cp "$work/in/p0.png" "$work/in/p$i.png"; done

run() {
  local label=$1 limits=$2 out="$work/out-$1"
  # The file list goes through xargs so that no command line grows too long; one run all the same.
  (
    eval "$limits"
    find "$work/in" -name '*.png' -print0 |
      xargs -0 /usr/bin/time -f '%e %M' -o "$work/time" "$app" action convert-to-jpeg --output-dir "$out" \
        >/dev/null
  ) &
  local runner=$! peak=0 pid n
  while kill -0 "$runner" 2>/dev/null; do
    for pid in $(pgrep -f "^$app action convert-to-jpeg --output-dir $out" || true); do
      n=$( (ls "/proc/$pid/fd" 2>/dev/null || true) | wc -l)
      if ((n > peak)); then peak=$n; fi
    done
    sleep 0.02
  done
  wait "$runner"
  read -r seconds rss <"$work/time"
  echo "$label files=$count written=$(ls "$out" | wc -l) seconds=$seconds peak_open_files=$peak" \
       "peak_rss_mib=$((rss / 1024))"
}

run soft-1024 "ulimit -Sn 1024"
run hard-1024 "ulimit -n 1024"
