#!/bin/sh
# Regenerates the built-in CMYK press profile (src/codecs/cmyk/resources/bundled-swop.icc) from the
# SWOP coated characterisation data (ANSI CGATS TR 003) shipped by Debian's icc-profiles-free.
#
# Needs: icc-profiles-free and argyll (ArgyllCMS's colprof). Neither is needed to build or test the
# program: the profile is committed and embedded at build time. Run from anywhere; takes a few
# minutes.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
data=${TR003_DATA:-/usr/share/color/icc/TR003.ti3}
gamut_source=${GAMUT_SOURCE:-/usr/share/color/argyll/ref/sRGB.icm}
out=${OUT:-"$repo/src/codecs/cmyk/resources/bundled-swop.icc"}
quality=${QUALITY:-m}

command -v colprof >/dev/null || { echo "colprof not found: apt-get install argyll" >&2; exit 1; }
[ -r "$data" ] || { echo "$data not found: apt-get install icc-profiles-free" >&2; exit 1; }
[ -r "$gamut_source" ] || { echo "$gamut_source not found (part of argyll)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data" "$work/TR003.ti3"
cd "$work"

# -qm: medium quality tables (QUALITY=h for high: more than ten times slower and a larger profile,
#      which every CMYK output file embeds)
# -Zp: perceptual as the header's default intent
# -nc: leave the measurement data out of the profile
# -kr -l300: ramped black generation, 300 % total ink, as SWOP coated prints
# -S: perceptual and saturation tables gamut-mapped from sRGB, the space images are rendered in
#     before their CMYK conversion
colprof -v -q"$quality" -Zp -nc -kr -l300 -S "$gamut_source" \
    -D "Ketro SWOP Coated (CGATS TR 003)" \
    -C "Made from ANSI CGATS/SWOP TR 003-2007 characterization data" \
    TR003

cp TR003.icc "$out"
echo "wrote $out ($(wc -c <"$out") bytes)"
