#!/usr/bin/env bash
# Peak memory of the command-line program on files whose size is a claim: a one-bit 22000 x 22000
# PNG (about 90 KB) converted to PNG, JPEG and 8-bit TIFF (the last two in RGB and in CMYK), a
# 1 KB GIF whose logical screen is 22000 x 22000 around a 16 x 16 frame (named .png: the content
# decides), and four 235-byte JPEG XL headers claiming 20000 x 20000 in one call. Not a test; prints one line per run with the peak resident set
# (/usr/bin/time -v) and the wall time.
#
# Usage: bench/memory/peak_memory.sh [path/to/ketroconvert-cli]   (default: build/src/cli/ketroconvert-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build/src/cli/ketroconvert-cli}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O2 -o "$work/make_claims" bench/memory/make_claims.cpp -lz
"$work/make_claims" "$work"
for i in 1 2 3 4; do cp "$work/claim20000.jxl" "$work/claim$i.jxl"; done

run() {
  local name=$1 format=$2
  shift 2
  local out="$work/out-$name"
  mkdir -p "$out"
  local stats
  stats=$(/usr/bin/time -v "$cli" --format "$format" --output "$out" "$@" 2>&1 >/dev/null || true)
  local peak wall
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$stats")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' <<<"$stats")
  echo "$name format=$format peak_rss_mib=$((peak / 1024)) wall=$wall written=$(find "$out" -type f | wc -l)"
}

run onebit-png png "$work/onebit22000.png"
run onebit-jpeg jpeg "$work/onebit22000.png"
run onebit-tiff8 tiff8 "$work/onebit22000.png"
run onebit-jpeg-cmyk jpeg --profile cmyk "$work/onebit22000.png"
run onebit-tiff8-cmyk tiff8 --profile cmyk "$work/onebit22000.png"
run gif-screen png "$work/screen22000-gif.png"
run jxl-claims png "$work/claim1.jxl" "$work/claim2.jxl" "$work/claim3.jxl" "$work/claim4.jxl"
