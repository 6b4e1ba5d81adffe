#!/usr/bin/env bash
# Peak memory of the command-line program on files whose size is a claim: a one-bit 22000 x 22000
# PNG (about 90 KB) converted to PNG, JPEG and 8-bit TIFF (the last two in RGB and in CMYK), a
# 1 KB GIF whose logical screen is 22000 x 22000 around a 16 x 16 frame (named .png: the content
# decides), four 235-byte JPEG XL headers claiming 20000 x 20000 in one call, 16-bit RGB PNGs of
# 21600 x 21600 to HEIC and 22000 x 22000 to AVIF (a few MB each; refused by the memory budget from
# their headers), and files whose size is the problem: a sparse 16 GiB file of zeros named x.jpg,
# a sparse 2 GiB one named zeros.png and a 36-megapixel JPEG followed by 1 GiB of zeros (the
# sparse files take no disk). Not a test; prints one line per run with the peak resident set
# (/usr/bin/time -v), the wall time, the files written and the program's message for the file.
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
  stats=$(/usr/bin/time -v "$cli" --format "$format" --output "$out" "$@" 2>&1 >"$work/last-stdout" || true)
  local peak wall message
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$stats")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' <<<"$stats")
  message=$(grep -o '✗  (.*)' "$work/last-stdout" | head -1 || true)
  echo "$name format=$format peak_rss_mib=$((peak / 1024)) wall=$wall written=$(find "$out" -type f | wc -l) $message"
}

run onebit-png png "$work/onebit22000.png"
run onebit-jpeg jpeg "$work/onebit22000.png"
run onebit-tiff8 tiff8 "$work/onebit22000.png"
run onebit-jpeg-cmyk jpeg --profile cmyk "$work/onebit22000.png"
run onebit-tiff8-cmyk tiff8 --profile cmyk "$work/onebit22000.png"
run gif-screen png "$work/screen22000-gif.png"
run jxl-claims png "$work/claim1.jxl" "$work/claim2.jxl" "$work/claim3.jxl" "$work/claim4.jxl"
run deep21600-heic heic "$work/deep21600.png"
run deep22000-avif avif "$work/deep22000.png"

truncate -s 16G "$work/x.jpg"
truncate -s 2G "$work/zeros.png"
"$work/make_claims" --onebit 6000 "$work/onebit6000.png"
"$cli" --format jpeg --output "$work" "$work/onebit6000.png" >/dev/null
truncate -s +1G "$work/onebit6000.jpg"
run sparse16g-jpg png "$work/x.jpg"
run zeros2g-png png "$work/zeros.png"
run jpeg-1g-trailing-zeros jpeg "$work/onebit6000.jpg"
