#!/usr/bin/env bash
# Builds the project and runs ketroconvert-cli with the given arguments.
# Without arguments it converts the sample photos in samples/ into ./out.
# "./run.sh --app" starts the desktop application.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

# The release preset: optimised, without the test suites, and without warnings as errors, so a
# compiler newer than the one CI uses cannot stop a user's first build over a new warning. (The
# dev preset of ./test.sh keeps -Werror.)
# Configured once: later runs leave it to the build, which configures again by itself when a
# CMakeLists.txt has changed. Besides the two programs, the build makes every file
# "cmake --install build-release" installs.
if [ ! -f build-release/CMakeCache.txt ] || [ ! -f build-release/build.ninja ]; then
  cmake --preset release >/dev/null
fi
cmake --build --preset release -j "$(nproc)" --target ketroconvert-cli ketroconvert installed_files

if [ "${1:-}" = "--app" ]; then
  shift
  if [ -x build-release/src/app/ketroconvert ]; then
    exec build-release/src/app/ketroconvert "$@"
  fi
  echo "The application is not built yet." >&2
  exit 1
fi

cli=build-release/src/cli/ketroconvert-cli
if [ ! -x "$cli" ]; then
  echo "ketroconvert-cli is not built yet; it would convert samples/ into ./out."
  exit 0
fi

if [ $# -eq 0 ]; then
  mkdir -p out
  exec "$cli" --format JPEG --output out samples
fi
exec "$cli" "$@"
