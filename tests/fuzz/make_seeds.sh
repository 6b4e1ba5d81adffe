#!/usr/bin/env bash
# Regenerates the seed corpora under tests/fuzz/corpus/: tiny files made here with the Debian
# tools of scripts/install-deps.sh (ImageMagick, cwebp, avifenc, cjxl, heif-enc, Python) and the bundled
# press profile of the repository. The outputs are checked in; run again only to change them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
corpus="$here/corpus"
press="$here/../../src/codecs/cmyk/resources/bundled-swop.icc"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

images="$corpus/decode_standard_image"
mkdir -p "$images" "$corpus/decode_tiff" "$corpus/read_image_properties" "$corpus/jpeg_segments" \
  "$corpus/png_chunks" "$corpus/webp_icc_splice" "$corpus/icc_profile_check" \
  "$corpus/preset_import" "$corpus/command_line_options" "$corpus/decode_raw" "$corpus/settings_format" \
  "$corpus/thumbnail_cache"

# A 6x4 picture with a gradient, so every codec has something to code.
convert -size 6x4 gradient:red-blue "$work/rgb.png"
convert "$work/rgb.png" -quality 80 "$images/rgb.jpg"
convert "$work/rgb.png" -colorspace gray -quality 80 "$images/grey.jpg"
convert "$work/rgb.png" -colorspace cmyk -quality 80 "$images/cmyk.jpg"
convert "$work/rgb.png" -interlace JPEG -quality 80 "$images/progressive.jpg"
cp "$work/rgb.png" "$images/rgb.png"
convert "$work/rgb.png" -alpha set -channel A -evaluate set 50% +channel PNG32:"$images/rgba.png"
convert "$work/rgb.png" -depth 16 PNG48:"$images/rgb16.png"
convert "$work/rgb.png" -type palette PNG8:"$images/palette.png"
convert "$work/rgb.png" -monochrome "$images/bilevel.png"
convert "$work/rgb.png" -compress lzw "$images/rgb-lzw.tif"
convert "$work/rgb.png" -depth 16 -compress zip "$images/rgb16-zip.tif"
convert "$work/rgb.png" -colorspace cmyk -compress none "$images/cmyk.tif"
convert "$work/rgb.png" -monochrome -compress group4 "$images/g4.tif"
convert "$work/rgb.png" "$images/rgb.gif"
cwebp -quiet -q 50 "$work/rgb.png" -o "$images/lossy.webp"
cwebp -quiet -lossless "$images/rgba.png" -o "$images/lossless-alpha.webp"
avifenc --min 20 --max 40 -s 10 "$work/rgb.png" "$images/rgb.avif" >/dev/null
cjxl -q 80 "$work/rgb.png" "$images/rgb.jxl" --quiet >/dev/null 2>&1 || cjxl "$work/rgb.png" "$images/rgb.jxl" >/dev/null 2>&1
heif-enc -q 50 "$work/rgb.png" -o "$images/rgb.heic" >/dev/null
exiftool -q -overwrite_original -Orientation=6 -n -Artist=Seed -XResolution=300 -YResolution=300 \
  -GPSLatitude=48.1 -GPSLatitudeRef=N "$images/rgb.jpg" >/dev/null || true

cp "$images"/*.tif "$corpus/decode_tiff/"
cp "$images"/* "$corpus/read_image_properties/"

# Segment walkers: a leading control byte, then a JPEG (and, for the splice, a profile).
for f in rgb.jpg cmyk.jpg progressive.jpg; do
  { printf '\x40'; cat "$images/$f"; } >"$corpus/jpeg_segments/$f"
done
{ printf '\x08'; head -c 400 "$press"; cat "$images/rgb.jpg"; } >"$corpus/jpeg_segments/profile-then-jpeg"
for f in rgb.png rgba.png palette.png; do
  { printf '\x96'; cat "$images/$f"; head -c 300 "$press"; } >"$corpus/png_chunks/$f"
done
{ printf '\x06\x00\x00\x00\x04\x00\x00\x00\x20'; head -c 300 "$press"; cat "$images/lossy.webp"; } \
  >"$corpus/webp_icc_splice/lossy-with-profile"
cp "$press" "$corpus/icc_profile_check/press.icc"
head -c 128 "$press" >"$corpus/icc_profile_check/header-only.icc"

cat >"$corpus/preset_import/bundle.json" <<'JSON'
{"presets": [{"id": "0F6C5C5E-6C1B-4E1A-9E0B-3B9D8A2B1C11", "name": "Web", "icon": "globe",
 "format": "JPEG", "jpegQuality": 80.0, "tiffBitDepth": 8, "tiffCompression": "lzw",
 "dpiEnabled": true, "dpiValue": 72, "resizeEnabled": true, "resizeLongEdge": 2048,
 "resizeShortEdge": 2048, "resizeUnit": "pixels", "targetSizeEnabled": false,
 "targetSizeValue": 500, "targetSizeUnit": "KB", "colorProfile": "sRGB", "progressive": true,
 "metadata": {"copyright": "(c) Seed", "removeGPS": true}}]}
JSON
printf '[]' >"$corpus/preset_import/empty-array.json"

args() { printf '%s\0' "$@" | head -c -1; }
args --format webp --quality 80 --resize 1024x768 --unit pixels --output /tmp/out a.jpg \
  >"$corpus/command_line_options/typical"
args --format "tiff16" --dpi 300 --target-size 500KB --color-profile p3 --watermark "(c)" b.cr2 \
  >"$corpus/command_line_options/more"
args --version >"$corpus/command_line_options/version"

# RAW: the first 64 KiB of the two camera files of tests/fixtures (their headers, IFDs and
# previews' starts; libFuzzer's input limit) and a TIFF, which LibRaw may also take.
fixtures="$here/../fixtures/raw"
head -c 65536 "$fixtures/canon-550d-magiclantern-colorchart.dng" >"$corpus/decode_raw/dng-head"
head -c 65536 "$fixtures/nikon-coolscan-iv-ed.nef" >"$corpus/decode_raw/nef-head"
cp "$images/rgb-lzw.tif" "$corpus/decode_raw/rgb-lzw.tif"
# Neither camera file holds a preview: two small DNGs do, one a JPEG and one 8-bit RGB samples
# (32 x 24: LibRaw passes over smaller thumbnails).
convert -size 32x24 gradient:red-blue "$work/preview.png"
convert "$work/preview.png" -quality 60 "$work/preview.jpg"
convert "$work/preview.png" -depth 8 rgb:"$work/preview.rgb"
python3 "$here/make_dng_seed.py" jpeg "$work/preview.jpg" 32 24 "$corpus/decode_raw/dng-jpeg-preview"
python3 "$here/make_dng_seed.py" bitmap "$work/preview.rgb" 32 24 "$corpus/decode_raw/dng-bitmap-preview"

# Settings files: every kind of value, and the kinds the reader leaves out.
cat >"$corpus/settings_format/kinds.json" <<'JSON'
{"flag": true, "count": 42, "ratio": 0.5, "name": "Ann", "list": ["a", "b"],
 "blob": {"bytes": "AAEC"}, "nothing": null, "nested": {"a": 1}, "mixed": [1, "x"]}
JSON
printf '{}' >"$corpus/settings_format/empty.json"

# Thumbnail cache rows: PNGs as the cache writes them, and a JPEG a camera might hand over.
cp "$images/rgb.png" "$images/rgba.png" "$images/palette.png" "$corpus/thumbnail_cache/"
cp "$images/rgb.jpg" "$corpus/thumbnail_cache/rgb.jpg"
