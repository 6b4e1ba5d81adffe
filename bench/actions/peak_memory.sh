#!/usr/bin/env bash
# Peak memory of the action sub-command against the number of files: results are written to
# their destination as they are made, so converting six large TIFF 16-bit files should need about
# as much memory as converting one. Not a test; prints one line per run.
#
# Usage: bench/actions/peak_memory.sh [path/to/ketroconvert]   (default: build/src/app/ketroconvert)
set -euo pipefail
cd "$(dirname "$0")/../.."
app=${1:-build/src/app/ketroconvert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 4000x3000 xc:gray -seed 7 +noise Random -depth 16 "$work/source.png"
for i in 1 2 3 4 5 6; do
  cp "$work/source.png" "$work/photo$i.png"
done

for count in 1 6; do
  files=()
  for ((i = 1; i <= count; i++)); do files+=("$work/photo$i.png"); done
  out="$work/out$count"
  peak=$(/usr/bin/time -f '%M' "$app" action convert-images --format tiff16 --output-dir "$out" "${files[@]}" \
         2>&1 >/dev/null | tail -1)
  written=$(du -sm "$out" | cut -f1)
  echo "files=$count peak_rss_mib=$((peak / 1024)) written_mib=$written"
done
