#!/usr/bin/env bash
# The action sub-command against the command-line program on the same files and settings: the
# first 8 JPEGs of the batch corpus to WebP q80 (`action convert-images --format webp --quality 80`
# against `ketroconvert-cli --format webp --quality 80`), both as one call, taking turns in every
# round (which goes first rotates). Prints each side's median wall time over the rounds and the
# ratio action / command line, on two pinned CPUs and on every CPU. With a second build (BEFORE_APP
# and BEFORE_CLI), its two sides run in the same rounds. Not a test.
#
# Usage: bench/actions/against_cli.sh [rounds]   (default 5)
# Environment: APP (default build-release/src/app/ketroconvert), CLI (default
#   build-release/src/cli/ketroconvert-cli), BEFORE_APP, BEFORE_CLI, KETRO_CORPUS (default
#   bench/corpus, made by bench/batch/make-corpus.sh), PINNED (default 6,7).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/../.."
rounds=${1:-5}
app=$(realpath "${APP:-build-release/src/app/ketroconvert}")
cli=$(realpath "${CLI:-build-release/src/cli/ketroconvert-cli}")
corpus=${KETRO_CORPUS:-bench/corpus}
pinned=${PINNED:-6,7}
mapfile -t files < <(find "$corpus/jpeg" -name '*.jpg' | sort | head -n 8)
if ((${#files[@]} == 0)); then
  echo "no JPEGs under $corpus/jpeg (bench/batch/make-corpus.sh makes them)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sides=(action cli)
declare -A command=([action]="$app action convert-images --format webp --quality 80 --output-dir"
  [cli]="$cli --format webp --quality 80 --output")
if [ -n "${BEFORE_APP:-}" ] && [ -n "${BEFORE_CLI:-}" ]; then
  sides+=(action-before cli-before)
  command[action-before]="$(realpath "$BEFORE_APP") action convert-images --format webp --quality 80 --output-dir"
  command[cli-before]="$(realpath "$BEFORE_CLI") --format webp --quality 80 --output"
fi

# One timed call of a side into a fresh folder; prints the wall seconds.
timed() {
  local side=$1 cpus=$2 out="$work/out"
  rm -rf "$out"
  mkdir "$out"
  local -a pin=()
  if [ "$cpus" != all ]; then pin=(taskset -c "$cpus"); fi
  # shellcheck disable=SC2086 # the command is words on purpose
  /usr/bin/time -f %e -o "$work/time" "${pin[@]}" ${command[$side]} "$out" "${files[@]}" >/dev/null 2>&1
  cat "$work/time"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for cpus in "$pinned" all; do
  declare -A times=()
  for ((r = 0; r < rounds; r++)); do
    n=${#sides[@]}
    for ((k = 0; k < n; k++)); do
      side=${sides[(k + r) % n]}
      times[$side]+="$(timed "$side" "$cpus") "
    done
  done
  line="CPUs $cpus:"
  declare -A med=()
  for side in "${sides[@]}"; do
    med[$side]=$(tr ' ' '\n' <<<"${times[$side]}" | grep . | median)
    line+=" $side ${med[$side]} s"
  done
  line+=" | action/cli $(awk -v a="${med[action]}" -v c="${med[cli]}" 'BEGIN { printf "%.2f", a / c }')"
  if [ -n "${med[action-before]:-}" ]; then
    line+=" (before $(awk -v a="${med[action-before]}" -v c="${med[cli-before]}" 'BEGIN { printf "%.2f", a / c }'))"
  fi
  echo "$line"
  unset times med
done
echo "files: ${#files[@]} JPEGs from $corpus/jpeg; $rounds rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
