#!/usr/bin/env bash
# Builds the batch benchmark corpus under bench/corpus/ (git-ignored) from photographs shipped in
# Debian's wallpaper packages: 24 JPEGs of 8-20 MP (four with an EXIF orientation), 4 PNGs and
# 8 16-bit TIFFs in a wide-gamut profile (ProPhoto RGB or Adobe RGB), plus ATTRIBUTION.md and the
# packages' copyright files. The result is the same on every run with the same Debian packages;
# SHA256SUMS records it and is compared with the reference in bench/batch/corpus.sha256.
#
# Usage: bench/batch/make-corpus.sh [--force]
#   --force   rebuild even when the corpus on disk already matches its SHA256SUMS
# Environment: KETRO_CORPUS (default bench/corpus), BENCH_NO_INSTALL=1 (never call apt-get).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

corpus=${KETRO_CORPUS:-$root/bench/corpus}
force=0
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    -h | --help)
      sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      say "unknown argument: $arg"
      exit 2
      ;;
  esac
done

prophoto=/usr/share/color/icc/colord/ProPhotoRGB.icc
adobergb=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
ensure_packages vips:libvips-tools exiftool:libimage-exiftool-perl jq:jq \
  "$prophoto:colord-data" "$adobergb:icc-profiles-free" dpkg-deb:dpkg apt-get:apt sha256sum:coreutils

if [ "$force" = 0 ] && [ -f "$corpus/SHA256SUMS" ] &&
  (cd "$corpus" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); then
  say "corpus up to date: $corpus"
  exit 0
fi

# Pinned package versions (Debian 12); another version is used with a warning when these are gone.
packages=(
  lomiri-wallpapers-20.04=20.04.0-2
  mate-backgrounds=1.26.0-1
  plasma-workspace-wallpapers=4:5.27.5-2
)

debs=$corpus/.debs
src=$corpus/.src
mkdir -p "$debs"
for spec in "${packages[@]}"; do
  pkg=${spec%%=*}
  if ! compgen -G "$debs/${pkg}_*.deb" >/dev/null; then
    say "downloading $spec"
    if ! (cd "$debs" && apt-get download -q "$spec" >&2); then
      say "warning: $spec is not available, taking the candidate version of $pkg"
      (cd "$debs" && apt-get download -q "$pkg" >&2)
    fi
  fi
done

rm -rf "$src"
mkdir -p "$src"
declare -A pkgver
for deb in "$debs"/*.deb; do
  pkg=$(dpkg-deb -f "$deb" Package)
  pkgver[$pkg]=$(dpkg-deb -f "$deb" Version)
  mkdir -p "$src/$pkg"
  dpkg-deb -x "$deb" "$src/$pkg"
done

# Source photographs: name|package|path inside the package.
photo_table() {
  cat <<'EOF'
infinite-sea|lomiri-wallpapers-20.04|usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg
kleiber|lomiri-wallpapers-20.04|usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg
volna|plasma-workspace-wallpapers|usr/share/wallpapers/Volna/contents/images/5120x2880.jpg
aqua|mate-backgrounds|usr/share/backgrounds/mate/nature/Aqua.jpg
garden|mate-backgrounds|usr/share/backgrounds/mate/nature/Garden.jpg
ladybird|mate-backgrounds|usr/share/backgrounds/mate/nature/LadyBird.jpg
twowings|mate-backgrounds|usr/share/backgrounds/mate/nature/TwoWings.jpg
wood|mate-backgrounds|usr/share/backgrounds/mate/nature/Wood.jpg
yellowflower|mate-backgrounds|usr/share/backgrounds/mate/nature/YellowFlower.jpg
bythewater|plasma-workspace-wallpapers|usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg
coldripple|plasma-workspace-wallpapers|usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg
colorfulcups|plasma-workspace-wallpapers|usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg
darkesthour|plasma-workspace-wallpapers|usr/share/wallpapers/DarkestHour/contents/images/2560x1600.jpg
eveningglow|plasma-workspace-wallpapers|usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg
fallenleaf|plasma-workspace-wallpapers|usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg
kite|plasma-workspace-wallpapers|usr/share/wallpapers/Kite/contents/images/2560x1600.jpg
onestandsout|plasma-workspace-wallpapers|usr/share/wallpapers/OneStandsOut/contents/images/2560x1600.jpg
path|plasma-workspace-wallpapers|usr/share/wallpapers/Path/contents/images/2560x1600.jpg
summer1am|plasma-workspace-wallpapers|usr/share/wallpapers/summer_1am/contents/images/2560x1600.jpg
blinds|mate-backgrounds|usr/share/backgrounds/mate/nature/Blinds.jpg
raindrops|mate-backgrounds|usr/share/backgrounds/mate/nature/RainDrops.jpg
storm|mate-backgrounds|usr/share/backgrounds/mate/nature/Storm.jpg
freshflower|mate-backgrounds|usr/share/backgrounds/mate/nature/FreshFlower.jpg
dune|mate-backgrounds|usr/share/backgrounds/mate/nature/Dune.jpg
EOF
}

# Corpus files: output|photo|width|height|extra. All are 3:2 so that one resize box fits every
# file. JPEG extra: the EXIF orientation (1 = none written; the stored pixels are turned so that
# the tagged file displays upright). TIFF extra: the profile (prophoto or adobergb).
corpus_table() {
  cat <<'EOF'
jpeg/01-infinite-sea.jpg|infinite-sea|4200|2800|1
jpeg/02-kleiber.jpg|kleiber|5400|3600|1
jpeg/03-volna.jpg|volna|4800|3200|1
jpeg/04-aqua.jpg|aqua|3600|2400|1
jpeg/05-garden.jpg|garden|4200|2800|6
jpeg/06-ladybird.jpg|ladybird|4800|3200|1
jpeg/07-twowings.jpg|twowings|5400|3600|1
jpeg/08-wood.jpg|wood|3600|2400|1
jpeg/09-yellowflower.jpg|yellowflower|4200|2800|1
jpeg/10-bythewater.jpg|bythewater|4800|3200|1
jpeg/11-coldripple.jpg|coldripple|5400|3600|8
jpeg/12-colorfulcups.jpg|colorfulcups|3600|2400|1
jpeg/13-darkesthour.jpg|darkesthour|4200|2800|1
jpeg/14-eveningglow.jpg|eveningglow|4800|3200|1
jpeg/15-fallenleaf.jpg|fallenleaf|5400|3600|1
jpeg/16-kite.jpg|kite|3600|2400|1
jpeg/17-onestandsout.jpg|onestandsout|4200|2800|6
jpeg/18-path.jpg|path|4800|3200|1
jpeg/19-summer1am.jpg|summer1am|5400|3600|1
jpeg/20-blinds.jpg|blinds|3600|2400|1
jpeg/21-raindrops.jpg|raindrops|4200|2800|1
jpeg/22-storm.jpg|storm|3600|2400|3
jpeg/23-freshflower.jpg|freshflower|4200|2800|1
jpeg/24-dune.jpg|dune|4800|3200|1
png/01-garden.png|garden|3600|2400|
png/02-kite.png|kite|3600|2400|
png/03-path.png|path|4200|2800|
png/04-eveningglow.png|eveningglow|4200|2800|
tiff16/01-infinite-sea-prophoto.tif|infinite-sea|4200|2800|prophoto
tiff16/02-kleiber-adobergb.tif|kleiber|4800|3200|adobergb
tiff16/03-volna-prophoto.tif|volna|4200|2800|prophoto
tiff16/04-ladybird-adobergb.tif|ladybird|4800|3200|adobergb
tiff16/05-colorfulcups-prophoto.tif|colorfulcups|4200|2800|prophoto
tiff16/06-fallenleaf-adobergb.tif|fallenleaf|4800|3200|adobergb
tiff16/07-onestandsout-prophoto.tif|onestandsout|4200|2800|prophoto
tiff16/08-summer1am-adobergb.tif|summer1am|4800|3200|adobergb
EOF
}

photo_field() { # photo name, field number (2 package, 3 path)
  photo_table | awk -F'|' -v n="$1" -v f="$2" '$1 == n { print $f }'
}

stage=$corpus/.staging
rm -rf "$stage"
mkdir -p "$stage/jpeg" "$stage/png" "$stage/tiff16" "$stage/licenses" "$stage/.work"
work=$stage/.work

while IFS='|' read -r out photo w h extra; do
  pkg=$(photo_field "$photo" 2)
  file=$src/$pkg/$(photo_field "$photo" 3)
  say "making $out"
  # Scale to cover the 3:2 box with Lanczos 3 (upscaling where the photo is smaller), crop the centre.
  vips thumbnail "$file" "$work/scaled.v" "$w" --height "$h" --crop centre --size both 2>/dev/null
  case "$out" in
    jpeg/*)
      image=$work/scaled.v
      case "$extra" in
        6) angle=d270 ;;
        8) angle=d90 ;;
        3) angle=d180 ;;
        *) angle= ;;
      esac
      if [ -n "$angle" ]; then
        vips rot "$work/scaled.v" "$work/turned.v" "$angle"
        image=$work/turned.v
      fi
      vips jpegsave "$image" "$stage/$out" --Q 92 --subsample-mode on 2>/dev/null
      if [ "$extra" != 1 ]; then
        exiftool -q -n -overwrite_original "-Orientation=$extra" "$stage/$out"
      fi
      ;;
    png/*)
      vips pngsave "$work/scaled.v" "$stage/$out" --compression 6 2>/dev/null
      ;;
    tiff16/*)
      profile=$prophoto
      [ "$extra" = adobergb ] && profile=$adobergb
      vips icc_transform "$work/scaled.v" "${stage}/${out}[compression=none]" "$profile" \
        --input-profile srgb --depth 16 --intent relative
      ;;
  esac
done < <(corpus_table)
rm -rf "$work"

# Licences and attribution.
for pkg in "${!pkgver[@]}"; do
  cp "$src/$pkg/usr/share/doc/$pkg/copyright" "$stage/licenses/$pkg.copyright"
done

# Prints "copyright<TAB>licence" of the stanza of a Debian copyright file that names the file
# (matched by base name), else of the "Files: *" stanza.
copyright_of() { # copyright file, base name
  awk -v want="$2" '
    BEGIN { RS = ""; FS = "\n" }
    {
      infiles = 0; incopy = 0; named = 0; star = 0; copy = ""; lic = ""
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^Files:/) { infiles = 1; incopy = 0; sub(/^Files:[ \t]*/, "", line) }
        else if (line ~ /^Copyright:/) { infiles = 0; incopy = 1; sub(/^Copyright:[ \t]*/, "", line); copy = line; continue }
        else if (line ~ /^License:/) { infiles = 0; incopy = 0; sub(/^License:[ \t]*/, "", line); lic = line; continue }
        else if (line ~ /^[A-Za-z-]+:/) { infiles = 0; incopy = 0 }
        else if (incopy) { gsub(/^[ \t]+/, "", line); copy = copy "; " line; continue }
        if (infiles) {
          n = split(line, parts, /[ \t]+/)
          for (k = 1; k <= n; k++) {
            p = parts[k]; sub(/.*\//, "", p)
            if (p == want) named = 1
            if (parts[k] == "*") star = 1
          }
        }
      }
      if (named && found == "") found = copy "\t" lic
      if (star && fallback == "") fallback = copy "\t" lic
    }
    END { print (found != "" ? found : fallback) }
  ' "$1"
}

{
  printf '# Attribution of the benchmark corpus\n\n'
  printf 'Made by bench/batch/make-corpus.sh from these Debian packages (copyright files in licenses/):\n\n'
  for pkg in $(printf '%s\n' "${!pkgver[@]}" | sort); do
    printf -- '- %s %s\n' "$pkg" "${pkgver[$pkg]}"
  done
  printf '\nEvery file is a modified version of the original: centre-cropped to 3:2 and scaled with\n'
  printf 'Lanczos 3 (libvips) to the size shown; JPEGs re-encoded at quality 92 with 4:2:0 chroma,\n'
  printf 'some with their pixels turned and an EXIF orientation added; PNGs 8-bit; TIFFs converted from\n'
  printf 'sRGB to 16-bit ProPhoto RGB or Adobe RGB (1998) compatible, uncompressed.\n\n'
  printf '| corpus file | size | original (package: path) | copyright (Debian copyright file) | licence | upstream author and licence |\n'
  printf '|---|---|---|---|---|---|\n'
  while IFS='|' read -r out photo w h extra; do
    pkg=$(photo_field "$photo" 2)
    path=$(photo_field "$photo" 3)
    base=${path##*/}
    IFS=$'\t' read -r copy lic < <(copyright_of "$src/$pkg/usr/share/doc/$pkg/copyright" "$base")
    upstream=
    meta=$src/$pkg/${path%/contents/*}/metadata.json
    if [ "$pkg" = plasma-workspace-wallpapers ] && [ -f "$meta" ]; then
      upstream=$(jq -r '[(.KPlugin.Authors // [] | map(.Name) | join(", ")), (.KPlugin.License // "")] | join(", ")' "$meta")
    fi
    note="${w}x${h}"
    case "$extra" in
      3 | 6 | 8) note="$note, orientation $extra" ;;
      prophoto) note="$note, ProPhoto RGB" ;;
      adobergb) note="$note, Adobe RGB" ;;
    esac
    printf '| %s | %s | %s: %s | %s | %s | %s |\n' "$out" "$note" "$pkg" "$path" "$copy" "$lic" "${upstream:--}"
  done < <(corpus_table)
} >"$stage/ATTRIBUTION.md"

(cd "$stage" && find jpeg png tiff16 -type f | sort | xargs sha256sum) >"$stage/SHA256SUMS"

# Swap the finished corpus into place; the downloaded packages stay cached in .debs.
rm -rf "$corpus/jpeg" "$corpus/png" "$corpus/tiff16" "$corpus/licenses" "$src"
for item in jpeg png tiff16 licenses ATTRIBUTION.md SHA256SUMS; do
  mv "$stage/$item" "$corpus/$item"
done
rm -rf "$stage"

reference=$here/corpus.sha256
if [ -f "$reference" ]; then
  if cmp -s "$reference" "$corpus/SHA256SUMS"; then
    say "corpus matches the reference checksums ($reference)"
  else
    say "warning: corpus differs from $reference (other package or libvips versions?)"
  fi
fi
say "corpus ready: $corpus ($(wc -l <"$corpus/SHA256SUMS") files)"
