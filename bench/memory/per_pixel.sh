#!/usr/bin/env bash
# What each output format's whole-image conversion holds per pixel at its peak, for 8-bit and for
# 16-bit sources: converts interlaced PNGs (interlaced, so no conversion takes the strip road) of
# three sizes (default 2000, 3000 and 4000 pixels a side, where every encoder still renders whole
# frames: JPEG, PNG and TIFF render larger outputs a band of rows at a time, which holds less) in
# grey, RGB and RGBA to every format with the command-line program, one conversion at a time, and
# fits a line through the peak resident sets (/usr/bin/time -v) against the pixels.
#
# Each line gives the peaks and the slope in bytes per pixel; its share is the slope less the
# decoded frame the admission counts for the source (4 bytes a pixel for 8-bit, 8 for 16-bit), so
# that this frame plus the share covers the slope whatever the source's channels. The summary gives
# each format's largest share per depth: the admission's figures
# (src/codecs/formats/output_format_table.cpp). PNG from 16-bit sources is also measured with
# --png-16, and WebP, AVIF and JPEG XL with --lossless. Not a test.
#
# Usage: bench/memory/per_pixel.sh [path/to/ketroconvert-cli] [SIDE...]
#        FORMATS="heic avif" LAYOUTS=rgb bench/memory/per_pixel.sh ...   (a part of the table)
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build/src/cli/ketroconvert-cli}")
shift || true
sides=("$@")
if [ ${#sides[@]} -eq 0 ]; then
  sides=(2000 3000 4000)
fi
read -r -a formats <<<"${FORMATS:-jpeg png png-16 tiff8 tiff16 webp webp-lossless heic avif avif-lossless jxl jxl-lossless}"
read -r -a layouts <<<"${LAYOUTS:-grey rgb rgba}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O2 -o "$work/make_claims" bench/memory/make_claims.cpp -lz
for layout in "${layouts[@]}"; do
  for bits in 8 16; do
    for side in "${sides[@]}"; do
      "$work/make_claims" --png "$layout" "$bits" "$side" "$work/$layout$bits-$side.png"
    done
  done
done

peakKiB() {
  local source=$1
  shift
  local out
  out=$(mktemp -d "$work/out.XXXXXX")
  /usr/bin/time -v "$cli" "$@" --output "$out" "$source" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
  if [ -z "$(ls -A "$out")" ]; then
    echo "no output: $* $source" >&2
  fi
  rm -rf "$out"
}

results="$work/results"
for label in "${formats[@]}"; do
  options=(--format "${label%%-*}")
  case $label in
    *-lossless) options+=(--lossless) ;;
    png-16) options+=(--png-16) ;;
  esac
  for bits in 8 16; do
    if [ "$label" = png-16 ] && [ "$bits" = 8 ]; then
      continue
    fi
    for layout in "${layouts[@]}"; do
      points=""
      for side in "${sides[@]}"; do
        points+="$side $(peakKiB "$work/$layout$bits-$side.png" "${options[@]}") "
      done
      awk -v label="$label" -v bits="$bits" -v layout="$layout" -v points="$points" 'BEGIN {
        n = split(points, p, " ") / 2
        line = sprintf("%-13s %2d-bit %-4s", label, bits, layout)
        for (i = 1; i <= n; i++) {
          x[i] = p[2 * i - 1] * p[2 * i - 1]; y[i] = p[2 * i] * 1024
          sx += x[i]; sy += y[i]; line = line sprintf("  %5d MiB", y[i] / 1048576)
        }
        for (i = 1; i <= n; i++) { sxx += (x[i] - sx / n) ^ 2; sxy += (x[i] - sx / n) * (y[i] - sy / n) }
        slope = sxy / sxx
        printf "%s  slope %5.1f  share %5.1f\n", line, slope, slope - (bits == 16 ? 8 : 4)
      }' | tee -a "$results"
    done
  done
done

echo
echo "largest share (bytes per pixel beyond the decoded frame), by format and source depth:"
awk '{ key = $1 " " $2; if (!(key in most) || $NF > most[key]) most[key] = $NF }
     END { for (key in most) printf "%-13s %s %5.1f\n", substr(key, 1, index(key, " ") - 1),
                                   substr(key, index(key, " ") + 1), most[key] }' "$results" | sort
