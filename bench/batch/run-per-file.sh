#!/usr/bin/env bash
# Per-file benchmark of J6 (16-bit TIFF -> sRGB JPEG q90): converts each TIFF of the corpus alone, once
# per build given, the builds taking turns file by file and repeat by repeat, and prints per file and
# build: median wall time, CPU utilisation ((user + system) / wall / CPUs, CPUs = nproc), peak RSS
# (median) and that peak as a share of the file's full frame pair (16-bit RGB source + 8-bit RGB
# output = 9 bytes per pixel), with the 1-minute load average when the file's first run started.
# Writes a Markdown table on standard output and to bench/results/per-file-<date>.md.
#
# Usage: bench/batch/run-per-file.sh [-n REPEATS] -c NAME=CLI [-c NAME=CLI ...]
# Environment: KETRO_CORPUS (default bench/corpus, made by make-corpus.sh when missing).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

corpus=${KETRO_CORPUS:-$root/bench/corpus}
repeats=3
names=()
clis=()
while (($# > 0)); do
  case "$1" in
    -n) repeats=$2; shift 2 ;;
    -c) names+=("${2%%=*}"); clis+=("${2#*=}"); shift 2 ;;
    -h | --help)
      sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      say "unknown argument: $1"
      exit 2
      ;;
  esac
done
if ((${#clis[@]} == 0)); then
  say "give at least one build: -c NAME=CLI"
  exit 2
fi
"$here/make-corpus.sh"
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort)
eval "options=($(ours_options J6))" # shell-quoted words
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpus=$(nproc)
stamp=$(date +%Y-%m-%d-%H%M%S)

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

{
  printf '| file | MP | frame pair MiB | build | wall s | CPU %% | peak RSS MiB | RSS / pair | load |\n'
  printf '|---|---|---|---|---|---|---|---|---|\n'
} >"$work/table.md"
for f in "${tiffs[@]}"; do
  cat "$f" >/dev/null
  px=$(($(vipsheader -f width "$f") * $(vipsheader -f height "$f")))
  load=$(cut -d' ' -f1 /proc/loadavg)
  for ((r = 1; r <= repeats; r++)); do
    for i in "${!clis[@]}"; do
      out=$work/out
      rm -rf "$out" && mkdir -p "$out"
      KETRO_WORKERS=1 /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
        "${clis[$i]}" "${options[@]}" --output "$out" "$f" >"$work/log" 2>&1 ||
        { say "failed: ${names[$i]} $f"; tail -n 5 "$work/log" >&2; exit 1; }
      tail -n 1 "$work/time" >>"$work/$i.times"
    done
  done
  for i in "${!clis[@]}"; do
    t=$work/$i.times
    wall=$(awk '{ print $1 }' "$t" | median)
    cpu=$(awk -v c="$cpus" '{ u += $2 + $3; w += $1 } END { printf "%.0f", u / w / c * 100 }' "$t")
    rss=$(awk '{ print $4 }' "$t" | median)
    printf '| %s | %.1f | %.0f | %s | %.2f | %s | %.0f | %.0f %% | %s |\n' "${f##*/}" \
      "$(awk -v p="$px" 'BEGIN { print p / 1e6 }')" "$(awk -v p="$px" 'BEGIN { print p * 9 / 1048576 }')" \
      "${names[$i]}" "$wall" "$cpu" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
      "$(awk -v k="$rss" -v p="$px" 'BEGIN { print k * 1024 / (p * 9) * 100 }')" "$load" >>"$work/table.md"
    rm -f "$t"
  done
done
mkdir -p "$root/bench/results"
{
  printf '# J6 per file %s\n\n- %s CPUs usable (nproc), %s repeats, builds taking turns:' "$stamp" "$cpus" "$repeats"
  for i in "${!clis[@]}"; do printf ' %s = %s;' "${names[$i]}" "${clis[$i]}"; done
  printf '\n\n'
  cat "$work/table.md"
} | tee "$root/bench/results/per-file-$stamp.md"
