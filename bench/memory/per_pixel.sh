#!/usr/bin/env bash
# What each output format's conversion holds per pixel at its peak: converts one-bit PNGs of two
# sizes (default 3000 and 6000 pixels a side) to every format with the command-line program and
# prints the peak resident set of each run (/usr/bin/time -v) and the slope between the two sizes
# in bytes per pixel. The source decodes to one byte per pixel (grey), so the slope is that byte,
# the rendering for output and the encoder with its library. Not a test; the conversion
# admission's per-pixel figures (src/codecs/formats/output_format_table.cpp) come from this script.
#
# Usage: bench/memory/per_pixel.sh [path/to/ketroconvert-cli] [SMALL_SIDE LARGE_SIDE]
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build/src/cli/ketroconvert-cli}")
small=${2:-3000}
large=${3:-6000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O2 -o "$work/make_claims" bench/memory/make_claims.cpp -lz
"$work/make_claims" --onebit "$small" "$work/small.png"
"$work/make_claims" --onebit "$large" "$work/large.png"

peakKiB() {
  local format=$1 source=$2
  local out="$work/out-$format-$(basename "$source" .png)"
  mkdir -p "$out"
  /usr/bin/time -v "$cli" --format "$format" --output "$out" "$source" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}

for format in jpeg png tiff8 tiff16 webp heic avif jxl; do
  a=$(peakKiB "$format" "$work/small.png")
  b=$(peakKiB "$format" "$work/large.png")
  awk -v f="$format" -v a="$a" -v b="$b" -v s="$small" -v l="$large" 'BEGIN {
    printf "%-7s peak %5d MiB at %dx%d, %5d MiB at %dx%d: %.1f bytes/pixel\n",
      f, a / 1024, s, s, b / 1024, l, l, (b - a) * 1024 / (l * l - s * s) }'
done
