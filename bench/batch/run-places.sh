#!/usr/bin/env bash
# Places benchmark: converts each job's corpus in one call of ketroconvert-cli with KETRO_WORKERS set to
# each given number of files converted at once ("places"), and prints per job and count: median wall
# time, CPU utilisation ((user + system) / wall / CPUs, CPUs = nproc, so a taskset pinning counts), peak
# RSS (largest of the runs) and the 1-minute load average when each run started (median). The counts
# take turns within every repeat (1 2 4 ..., 1 2 4 ...), so load from other work on the machine falls
# on all of them alike. Writes a Markdown table on standard output and to bench/results/places-<date>.md.
# The program takes no more places than the CPUs it may use: a larger count runs as that many.
#
# Usage: bench/batch/run-places.sh [-n REPEATS] [-w 1,2,4,6,8] [-j J1,...,J6]
# Environment: KETRO_CLI (default build-release/src/cli/ketroconvert-cli), KETRO_CORPUS (default
#   bench/corpus, made by make-corpus.sh when missing), BENCH_AVIF_QUALITY (J3, default 85).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

cli=${KETRO_CLI:-$root/build-release/src/cli/ketroconvert-cli}
corpus=${KETRO_CORPUS:-$root/bench/corpus}
repeats=3
counts=1,2,4,6,8
jobs_wanted=J1,J2,J3,J4,J5,J6
avif_quality=${BENCH_AVIF_QUALITY:-85}
while (($# > 0)); do
  case "$1" in
    -n) repeats=$2; shift 2 ;;
    -w) counts=$2; shift 2 ;;
    -j) jobs_wanted=$2; shift 2 ;;
    -h | --help)
      sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      say "unknown argument: $1"
      exit 2
      ;;
  esac
done
if [ ! -x "$cli" ]; then
  say "not built: $cli"
  exit 1
fi
"$here/make-corpus.sh"
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort)
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort)
IFS=, read -r -a count_list <<<"$counts"
IFS=, read -r -a job_list <<<"$jobs_wanted"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpus=$(nproc)
stamp=$(date +%Y-%m-%d-%H%M%S)

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

table=$work/table.md
{
  printf '| job | places | wall s (median) | CPU %% | peak RSS MiB | load | wall / best |\n'
  printf '|---|---|---|---|---|---|---|\n'
} >"$table"
for job in "${job_list[@]}"; do
  if [ "$job" = J6 ]; then inputs=("${tiffs[@]}"); else inputs=("${jpegs[@]}"); fi
  cat "${inputs[@]}" >/dev/null # page cache
  eval "options=($(ours_options "$job"))" # shell-quoted words
  for ((r = 1; r <= repeats; r++)); do
    for count in "${count_list[@]}"; do
      say "$job places $count run $r"
      out=$work/out
      rm -rf "$out" && mkdir -p "$out"
      cut -d' ' -f1 /proc/loadavg >>"$work/$job-$count.load"
      KETRO_WORKERS=$count /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
        "$cli" "${options[@]}" --output "$out" "${inputs[@]}" >"$work/log" 2>&1 ||
        { say "failed:"; tail -n 5 "$work/log" >&2; exit 1; }
      tail -n 1 "$work/time" >>"$work/$job-$count.times"
    done
  done
  best=
  for count in "${count_list[@]}"; do
    wall=$(awk '{ print $1 }' "$work/$job-$count.times" | median)
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  for count in "${count_list[@]}"; do
    f=$work/$job-$count.times
    wall=$(awk '{ print $1 }' "$f" | median)
    cpu=$(awk -v c="$cpus" '{ u += $2 + $3; w += $1 } END { printf "%.0f", u / w / c * 100 }' "$f")
    rss=$(awk '{ if ($4 > m) m = $4 } END { printf "%.0f", m / 1024 }' "$f")
    load=$(median <"$work/$job-$count.load")
    printf '| %s | %s | %.2f | %s | %s | %s | %.2fx |\n' "$job" "$count" "$wall" "$cpu" "$rss" "$load" \
      "$(awk -v a="$wall" -v b="$best" 'BEGIN { print a / b }')" >>"$table"
  done
done
report=$root/bench/results/places-$stamp.md
mkdir -p "$root/bench/results"
{
  printf '# Places %s\n\n- %s CPUs usable (nproc), %s repeats, counts taking turns; ours: %s\n\n' \
    "$stamp" "$cpus" "$repeats" "$cli"
  cat "$table"
} | tee "$report"
