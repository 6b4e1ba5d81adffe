#!/usr/bin/env bash
# Builds the project and runs ketroconvert-cli with the given arguments.
# Without arguments it converts the sample photos in samples/ into ./out.
# "./run.sh --app" starts the desktop application.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"

if [ "${1:-}" = "--app" ]; then
  shift
  if [ -x build/src/app/ketroconvert ]; then
    exec build/src/app/ketroconvert "$@"
  fi
  echo "The application is not built yet." >&2
  exit 1
fi

cli=build/src/cli/ketroconvert-cli
if [ ! -x "$cli" ]; then
  echo "ketroconvert-cli is not built yet; it would convert samples/ into ./out."
  exit 0
fi

if [ $# -eq 0 ]; then
  mkdir -p out
  exec "$cli" --format JPEG --output out samples
fi
exec "$cli" "$@"
