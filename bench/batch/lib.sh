# Shared helpers of the batch benchmark scripts (sourced, not run).
# shellcheck shell=bash

# Prints a progress line on standard error.
say() {
  printf '%s\n' "$*" >&2
}

# Ensures the tools named by "CHECK:PACKAGE" pairs are present. CHECK is a command name or an
# absolute file path; PACKAGE is the Debian package providing it. Missing packages are installed
# with apt-get (as root, or through a non-interactive sudo) unless BENCH_NO_INSTALL=1.
# Returns 1 when something is still missing afterwards; the caller decides whether that is fatal.
ensure_packages() {
  local pair check pkg missing=()
  for pair in "$@"; do
    check=${pair%%:*}
    pkg=${pair#*:}
    if ! have_tool "$check"; then
      case " ${missing[*]-} " in
        *" $pkg "*) ;;
        *) missing+=("$pkg") ;;
      esac
    fi
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  if [ "${BENCH_NO_INSTALL:-0}" = 1 ]; then
    say "missing packages (not installing, BENCH_NO_INSTALL=1): ${missing[*]}"
    return 1
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=(sudo -n)
    else
      say "missing packages (need root to install): ${missing[*]}"
      return 1
    fi
  fi
  say "installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2; then
    "${sudo[@]}" apt-get update -q >&2 || true
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 || return 1
  fi
  for pair in "$@"; do
    have_tool "${pair%%:*}" || return 1
  done
}

# True when CHECK (a command name or an absolute path) is available.
have_tool() {
  case "$1" in
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

# Shell-quoted words.
q() { printf '%q ' "$@"; }

# Our options per job (J3's quality from avif_quality, default 85).
ours_options() {
  case "$1" in
    J1) q --format jpeg --quality 85 --resize-long 2048 --resize-short 1365 ;;
    J2) q --format webp --quality 80 ;;
    J3) q --format avif --quality "${avif_quality:-85}" ;;
    J4) q --format jxl --lossless ;;
    J5) q --format png ;;
    J6) q --format jpeg --quality 90 --profile srgb ;;
  esac
}

# A file name without folder and last extension.
stem() {
  local base=${1##*/}
  printf '%s' "${base%.*}"
}

# The peer's command for one input file writing into OUT, shell-quoted. J3 reads avif_quality and
# avif_quantizer, J5's imagemagick reads magick, from the caller.
# shellcheck disable=SC2154 # avif_quantizer and magick come from the caller
peer_command() { # job tool input out
  local job=$1 tool=$2 in=$3 out=$4 name
  name=$(stem "$in")
  case "$job:$tool" in
    J1:vipsthumbnail) q vipsthumbnail "$in" --size 2048 -o "$out/$name.jpg[Q=85]" ;;
    J2:cwebp)
      q cwebp -quiet -preset photo -q 80 -m 2 -segments 4 -sns 0 -f 0 -pass 1 -partition_limit 100 \
        -low_memory -mt "$in" -o "$out/$name.webp"
      ;;
    J3:avifenc)
      q avifenc -j 1 -s 10 -y 420 -d 8 --min "$avif_quantizer" --max "$avif_quantizer" "$in" "$out/$name.avif"
      ;;
    J3:heif-enc) q heif-enc -A -q "$avif_quality" -p speed=9 -p chroma=420 "$in" -o "$out/$name.avif" ;;
    J3:vips) q vips copy "$in" "$out/$name.avif[Q=$avif_quality,compression=av1,effort=0,subsample-mode=on]" ;;
    J4:cjxl) q cjxl "$in" "$out/$name.jxl" --lossless_jpeg=1 -e 7 --quiet ;;
    J5:vips) q vips copy "$in" "$out/$name.png" ;;
    J5:vips-filter-all) q vips copy "$in" "$out/$name.png[filter=all]" ;;
    J5:imagemagick) q "$magick" "$in" "$out/$name.png" ;;
    J6:vips) q vips icc_transform "$in" "$out/$name.jpg[Q=90]" srgb --embedded --intent relative ;;
  esac
}
