#!/usr/bin/env bash
# Builds the Debian package of both programs: configures the release preset (build-release/),
# builds everything it installs and makes build-release/package/ketroconvert_<version>_<arch>.deb
# with CPack, whose dependencies dpkg-shlibdeps and the package database work out
# (cmake/KetroPackage.cmake). Install it with "sudo apt install ./build-release/package/ketroconvert_*.deb".
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

if [ ! -f build-release/CMakeCache.txt ] || [ ! -f build-release/build.ninja ]; then
  cmake --preset release >/dev/null
fi
cmake --build --preset release -j "$(nproc)" --target installed_files
# cpack installs into its own staging folder under /usr and packs that.
cpack --config build-release/CPackConfig.cmake -B build-release/package >/dev/null
ls build-release/package/ketroconvert_*.deb
