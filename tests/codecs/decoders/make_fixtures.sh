#!/usr/bin/env bash
# Makes the picture files the decoder suites read, once per build, with independent tools
# (ImageMagick, exiftool and the reference encoders of each format). Usage: make_fixtures.sh DIR
# Writes DIR/standard, DIR/modern and DIR/hostile, then DIR/stamp last, so an interrupted run is
# redone by the next build. The tests never write into DIR; each test writes to a folder of its own.
set -euo pipefail

target=$1
adobe_rgb=/usr/share/color/icc/colord/AdobeRGB1998.icc
work="$target.partial"
rm -rf "$work" "$target"
mkdir -p "$work/standard" "$work/modern" "$work/hostile"

quiet() {
  if ! "$@" >/dev/null 2>&1; then
    echo "fixture command failed: $*" >&2
    exit 1
  fi
}

# Files shared by the still-image decoders' tests.
cd "$work/standard"
# Left half red, right half blue: shows whether pixels were turned.
quiet convert -size 8x8 'xc:rgb(220,30,20)' -size 8x8 'xc:rgb(20,30,220)' +append -quality 95 halves.jpg
quiet convert -size 8x8 'xc:rgb(220,30,20)' -size 8x8 'xc:rgb(20,30,220)' +append halves.png
quiet convert -size 6x4 'xc:rgb(128,128,128)' -colorspace Gray -quality 95 grey.jpg
quiet convert -size 6x4 'xc:rgb(200,40,10)' -units PixelsPerInch -density 300 dpi300.jpg
quiet convert -size 6x4 'xc:rgb(200,40,10)' -units PixelsPerCentimeter -density 118 dpcm118.jpg
quiet convert -size 6x4 'xc:rgb(200,40,10)' aspect.jpg
quiet exiftool -q -overwrite_original -JFIF:ResolutionUnit=none -JFIF:XResolution=2 -JFIF:YResolution=1 aspect.jpg
quiet convert -size 6x4 'xc:rgb(200,40,10)' adobe.jpg
quiet exiftool -q -overwrite_original "-ICC_Profile<=$adobe_rgb" adobe.jpg
quiet convert -size 4x4 xc:cyan -colorspace CMYK -quality 100 cyan-press.jpg
quiet convert -size 4x4 xc:magenta -colorspace CMYK -quality 100 magenta-press.jpg
quiet convert -size 5x3 'xc:#03E807D00BB8' -depth 16 deep.png
quiet convert -size 5x3 'xc:rgba(10,200,30,0.5)' alpha.png
quiet convert -size 5x3 'xc:rgb(90,90,90)' -colorspace Gray -depth 8 grey.png
quiet convert -size 5x3 'xc:rgb(250,10,10)' PNG8:palette.png
quiet convert -size 5x3 'xc:rgb(10,10,250)' -units PixelsPerCentimeter -density 28.35 ppm2835.png
quiet convert -size 5x3 'xc:rgb(10,10,250)' -units PixelsPerCentimeter -density 28.35 ppm0.png
quiet exiftool -q -overwrite_original -PixelsPerUnitX=0 -PixelsPerUnitY=0 ppm0.png
quiet convert -size 5x3 'xc:rgb(10,10,250)' adobe.png
quiet exiftool -q -overwrite_original "-ICC_Profile<=$adobe_rgb" adobe.png
for orientation in 1 2 3 4 5 6 7 8; do
  cp halves.jpg "orient$orientation.jpg"
  quiet exiftool -q -overwrite_original "-Orientation#=$orientation" "orient$orientation.jpg"
done

# Files shared by the WebP, GIF, HEIC, AVIF and JPEG XL decoders' tests.
cd "$work/modern"
quiet convert -size 16x8 'xc:rgb(220,30,20)' -size 16x8 'xc:rgb(20,30,220)' +append PNG24:halves.png
quiet convert -size 16x8 'xc:#03E807D00BB8' -depth 16 deep.png
quiet convert -size 16x8 'xc:rgba(10,200,30,0.5)' alpha.png
quiet convert halves.png -profile "$adobe_rgb" adobe.png
quiet cwebp -quiet -lossless halves.png -o halves.webp
quiet cwebp -quiet -lossless -exact alpha.png -o alpha.webp
quiet cwebp -quiet -lossless -metadata icc adobe.png -o adobe.webp
cp halves.webp orient6.webp
quiet exiftool -q -overwrite_original '-Orientation#=6' -XResolution=150 -YResolution=150 -ResolutionUnit=inches orient6.webp
quiet convert -delay 10 -size 16x8 'xc:rgb(220,30,20)' 'xc:rgb(20,200,20)' anim.gif
quiet gif2webp -quiet anim.gif -o anim.webp
quiet convert halves.png halves.gif
quiet convert halves.png -interlace GIF interlaced.gif
quiet convert -size 16x8 xc:none -fill 'rgb(220,30,20)' -draw 'rectangle 0,0 3,7' transparent.gif
quiet heif-enc -q 95 halves.png -o halves.heic
quiet heif-enc -q 95 -b 10 deep.png -o deep.heic
quiet avifenc -l -s 10 halves.png halves.avif
quiet avifenc -l -s 10 deep.png deep.avif
quiet avifenc -l -s 10 alpha.png alpha.avif
quiet avifenc -s 10 --icc "$adobe_rgb" halves.png adobe.avif
quiet cjxl -d 0 halves.png halves.jxl
quiet cjxl -d 0 deep.png deep.jxl
quiet cjxl -d 0 alpha.png alpha.jxl
# AVIF's container transforms: one file per combination, named by its options.
turned() { quiet avifenc -l -s 10 "$@"; }
turned --irot 1 halves.png turned-irot1.avif
turned --irot 2 halves.png turned-irot2.avif
turned --irot 3 halves.png turned-irot3.avif
turned --imir 1 halves.png turned-imir1.avif
turned --imir 0 halves.png turned-imir0.avif
turned --irot 1 --imir 0 halves.png turned-irot1-imir0.avif
turned --irot 1 --imir 1 halves.png turned-irot1-imir1.avif
# A clean aperture off the centre of quadrants (red, blue above green, yellow), alone and with a
# rotation and a mirror, which the format applies after the crop.
quiet convert \( -size 16x8 'xc:rgb(220,30,20)' -size 16x8 'xc:rgb(20,30,220)' +append \) \
  \( -size 16x8 'xc:rgb(20,200,30)' -size 16x8 'xc:rgb(230,220,20)' +append \) -append PNG24:quadrants.png
turned --crop 4,2,16,8 quadrants.png cropped.avif
turned --crop 4,2,16,8 --irot 1 --imir 0 quadrants.png cropped-irot1-imir0.avif

# Noisy pictures of every format, for the damaged-file tests.
cd "$work/hostile"
quiet convert -size 64x64 plasma:fractal -seed 7 -quality 90 noise.jpg
quiet convert -size 64x64 plasma:fractal -seed 7 noise.png
quiet convert noise.png -compress lzw noise.tif
quiet convert noise.png noise.gif
quiet cwebp -quiet -q 80 noise.png -o noise.webp
quiet avifenc -s 10 noise.png noise.avif
quiet cjxl -d 1 noise.png noise.jxl
quiet heif-enc -q 50 noise.png -o noise.heic

cd /
mv "$work" "$target"
touch "$target/stamp"
