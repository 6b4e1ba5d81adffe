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
