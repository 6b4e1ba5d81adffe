#!/usr/bin/env bash
# Kills the command-line program with SIGKILL at random moments of a batch and counts what it
# leaves in the output folder besides finished outputs: hidden ".ketro-…" files and "<UUID>_<name>"
# temporaries. Where the file system offers unnamed temporaries (O_TMPFILE: ext4, xfs, btrfs,
# tmpfs) the count should be 0 for every format, as outputs have no name until they are complete
# and claimed. Not a test; prints one line per format.
#
# Usage: bench/interrupts/sigkill_leftovers.sh [KILLS] [FORMAT...]
#   KILLS (default 8) kills per format; formats default to jpeg png tiff8 tiff16 webp avif jxl heic.
#   KETRO_CLI overrides the program (default build/src/cli/ketroconvert-cli); KETRO_WORK the
#   folder the batch writes into (default a new folder under /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=${KETRO_CLI:-build/src/cli/ketroconvert-cli}
kills=${1:-8}
shift || true
formats=("$@")
((${#formats[@]})) || formats=(jpeg png tiff8 tiff16 webp avif jxl heic)

work=$(mktemp -d "${KETRO_WORK:-/tmp}/sigkill.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in 1 2 3 4; do
  for sample in samples/*.jpg samples/*.png samples/*.tif; do
    name=$(basename "$sample")
    cp "$sample" "$work/in/$i-$name"
  done
done

# Seconds since the epoch with milliseconds.
now() { date +%s.%N; }

for format in "${formats[@]}"; do
  # One full run gives the span the kills are spread over.
  rm -rf "$work/out" && mkdir "$work/out"
  start=$(now)
  "$cli" --format "$format" --copyright "Kill test" --output "$work/out" "$work/in"/* >/dev/null 2>&1 || true
  span=$(echo "$(now) - $start" | bc)
  leftovers=0
  finished=0
  for ((k = 1; k <= kills; k++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    delay=$(echo "scale=3; $span * $RANDOM / 32768" | bc)
    "$cli" --format "$format" --copyright "Kill test" --output "$work/out" "$work/in"/* >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    hidden=$(find "$work/out" -mindepth 1 \( -name '.*' -o -regex '.*/[0-9A-Fa-f-]\{36\}_.*' \) | wc -l)
    leftovers=$((leftovers + hidden))
    finished=$((finished + $(find "$work/out" -mindepth 1 ! -name '.*' | wc -l) - hidden))
  done
  printf 'format=%-7s kills=%d run_seconds=%.2f outputs_finished=%d leftovers=%d\n' \
    "$format" "$kills" "$span" "$finished" "$leftovers"
done
