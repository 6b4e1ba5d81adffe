#!/usr/bin/env bash
# Checks the C++ sources against the project's .clang-format (clang-format 14) and its one spelling
# of Qt's signal keywords (`signals:`, `slots:`, `emit`). Prints each file that is off and fails.
# Usage: scripts/check-format.sh            check src, tests, bench and scripts
#        scripts/check-format.sh --fix      rewrite the files instead
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "check-format: $formatter is not installed" >&2; exit 2; }

mapfile -d '' files < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'scripts/*.cpp' 'scripts/*.h')

if [ "${1:-}" = "--fix" ]; then
  sed -i -E 's/\bQ_SIGNALS:/signals:/; s/\bQ_SLOTS:/slots:/; s/\bQ_EMIT\b/emit/g' "${files[@]}"
  "$formatter" -i "${files[@]}"
  exit 0
fi

status=0
if ! "$formatter" --dry-run --Werror "${files[@]}" 2>/dev/null; then
  for file in "${files[@]}"; do
    "$formatter" --dry-run --Werror "$file" 2>/dev/null || echo "check-format: not formatted: $file"
  done
  status=1
fi
if grep -nE '\bQ_(SIGNALS|SLOTS|EMIT)\b' "${files[@]}"; then
  echo "check-format: Qt's keywords are spelled signals:, slots: and emit in this project"
  status=1
fi
[ "$status" = 0 ] && echo "check-format: ${#files[@]} files formatted"
exit "$status"
