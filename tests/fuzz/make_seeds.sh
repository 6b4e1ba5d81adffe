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
  "$corpus/thumbnail_cache" "$corpus/update_feed" "$corpus/dbus_perform" "$corpus/action_command_line" \
  "$corpus/row_readers" "$corpus/jpeg_recompression_check" "$corpus/mount_info" "$corpus/metadata_writers" \
  "$corpus/camera_names" "$corpus/mime_globs"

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

# --- Readers of outside text and of sources the conversion streams. ---

# Update feeds: a newer version with notes and a page, an older one, and a feed of other types.
printf '%s' '{"version": "9.1.0", "notes": "Faster <b>WebP</b>.\nFixes.", "downloadPage": "https://example.org/download"}' \
  >"$corpus/update_feed/newer.json"
printf '%s' '{"version": "0.9"}' >"$corpus/update_feed/older.json"
printf '%s' '{"version": 3, "notes": ["x"], "downloadPage": "file:///etc/passwd"}' >"$corpus/update_feed/types.json"

# D-Bus Perform calls, in the entry's little language: action byte (below 0x80 a catalogue
# entry), parameter count, per parameter a name byte (below 0xC0 a known name), eight bytes of
# number, a type byte and the type's text if any; the input count, each input as length and bytes;
# the output folder as length and bytes.
z8='\x00\x00\x00\x00\x00\x00\x00\x00'
printf "\x00\x01\x00${z8}\x00\x04webp\x02\x0a/tmp/a.jpg\x06/b.png\x04/out" >"$corpus/dbus_perform/convert-images"
printf "\x01\x02\x01${z8}\x00\x0cbest_quality\x02\x00\x00\x00\x00\x00\x00\x00\x50\x03\x01\x06/x.jpg\x00" \
  >"$corpus/dbus_perform/preset-and-quality"
printf "\x05\x01\x04\x00\x00\x00\x00\x00\x00\x03\x20\x04\x00\x00" >"$corpus/dbus_perform/width-unsigned"
printf "\x85\x06nosuch\x01\xc4\x04abcd${z8}\x09\x01\x08relative\x00" >"$corpus/dbus_perform/refused"

# Action command lines (the words after "action"), NUL-separated.
args convert-images --format webp --quality 80 --output-dir /tmp/out a.jpg b.png \
  >"$corpus/action_command_line/convert"
args resize-images --width=800 -- --odd-name.jpg >"$corpus/action_command_line/resize"
args --list >"$corpus/action_command_line/list"
args --dbus-service >"$corpus/action_command_line/service"

# Row readers: the PNG, JPEG and TIFF layouts that stream, and some that do not.
for f in rgb.png rgb16.png bilevel.png palette.png rgba.png rgb.jpg grey.jpg cmyk.jpg progressive.jpg \
  rgb-lzw.tif rgb16-zip.tif cmyk.tif g4.tif; do
  cp "$images/$f" "$corpus/row_readers/$f"
done
cp "$images/rgb.jpg" "$images/grey.jpg" "$images/cmyk.jpg" "$images/progressive.jpg" \
  "$corpus/jpeg_recompression_check/"

cat >"$corpus/mount_info/mountinfo" <<'TEXT'
22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw
23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw
24 22 0:22 / /sys rw,nosuid shared:7 - sysfs sysfs rw
25 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8000000k
40 22 8:17 / /run/media/ann/EOS_DIGITAL rw,nosuid,nodev shared:40 - vfat /dev/sdb1 rw,fmask=0022
41 22 8:33 / /media/ann/My\040Card rw,nosuid,nodev shared:41 - exfat /dev/sdc1 rw
42 22 0:40 / /run/user/1000 rw,nosuid shared:42 - tmpfs tmpfs rw,size=1600000k
43 22 0:41 / /mnt/dup rw - ext4 /dev/sdd1 rw
44 22 0:41 / /mnt/dup rw - ext4 /dev/sdd1 rw
TEXT

# Metadata writers: a control byte (output format, path or bytes, GPS removal, texts, geometry)
# before sources with Exif, GPS and XMP.
exiftool -q -o "$work/meta.jpg" -XMP-dc:Title=Seed -IPTC:Keywords=seed -Copyright=Seed "$images/rgb.jpg" \
  >/dev/null
for control in 00 19 2d 0e; do
  { printf "\x$control"; cat "$work/meta.jpg"; } >"$corpus/metadata_writers/jpeg-$control"
done
{ printf '\x01'; cat "$images/rgb.png"; } >"$corpus/metadata_writers/png-01"
{ printf '\x0a'; cat "$images/rgb-lzw.tif"; } >"$corpus/metadata_writers/tiff-0a"

# Camera catalogue names: port, shown name, file name, then eight bytes of file size.
{ args "usb:001,004" "EOS 550D" "IMG_0001.CR2"; printf '\x00\x00\x00\x00\x01\x2c\x00\x00'; } \
  >"$corpus/camera_names/plain"
{ args "usb:001,005" "Cam/../x" "../DCIM/evil.jpg"; printf '\xff\xff\xff\xff\xff\xff\xff\xff'; } \
  >"$corpus/camera_names/hostile"

cat >"$corpus/mime_globs/globs2" <<'TEXT'
# a comment
50:image/webp:*.webp
50:image/avif:*.avif
50:image/jxl:*.jxl:cs
40:image/x-other:*.WEBP
TEXT
