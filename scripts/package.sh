#!/usr/bin/env bash
# Builds the Debian package of both programs: configures the release preset (build-release/),
# builds everything it installs and makes build-release/package/ketroconvert_<version>_<arch>.deb
# with CPack, whose dependencies dpkg-shlibdeps and the package database work out
# (cmake/KetroPackage.cmake). Install it with "sudo apt install ./build-release/package/ketroconvert_*.deb".
#
# Usage: scripts/package.sh [-j N | --jobs N]
#   -j, --jobs N   compile N files at once (default: one per processor, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [-j N | --jobs N]" >&2
  exit 2
}

jobs="$(nproc)"
while (($# > 0)); do
  case "$1" in
    -j | --jobs)
      (($# >= 2)) || usage
      jobs="$2"
      shift 2
      ;;
    -j* | --jobs=*)
      jobs="${1#--jobs=}"
      jobs="${jobs#-j}"
      shift
      ;;
    -h | --help)
      sed -n '2,9s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    *) usage ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: the number of jobs must be a whole number from 1 up, not \"$jobs\"" >&2
  exit 2
fi

# Only what the package's build needs, none of the test and developer tools.
bash scripts/install-deps.sh --package-build

# Configured every time, so that a build folder made before a change of the preset (its hardening
# flags, say) takes the preset's settings.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target installed_files
# cpack installs into its own staging folder under /usr and packs that.
cpack --config build-release/CPackConfig.cmake -B build-release/package >/dev/null
ls build-release/package/ketroconvert_*.deb
