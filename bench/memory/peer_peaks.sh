#!/usr/bin/env bash
# Peak memory per file in flight against the peers of the batch jobs (bench/batch/run-peers.sh):
# for each job, the command-line program's peak resident set converting one file at a time (every
# file, the largest given), converting all the job's files in one call pinned to the given CPUs,
# and the peer's largest single process on the same files (one process per file, as the peer runs).
# A one-call peak reads against the CPUs' count times the peer's largest process: that many files
# are in flight at once. Not a test; peaks from /usr/bin/time, in MiB.
#
# Usage: bench/memory/peer_peaks.sh [-p CPU,CPU] [-j J1,J2,J4,J6] [--jpegs N] [--tiffs N] [-v]
#   -p CPUS   the CPUs the runs are pinned to (default 6,7)
#   -j JOBS   the jobs (default J1,J2,J4,J6)
#   -v        one line per file as well
# Environment: KETRO_CLI (default build-release/src/cli/ketroconvert-cli), KETRO_CORPUS (default
#   bench/corpus, made by bench/batch/make-corpus.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$root/bench/batch/lib.sh"

pinned=6,7
jobs_wanted=J1,J2,J4,J6
jpeg_count=8
tiff_count=4
verbose=0
while [ $# -gt 0 ]; do
  case "$1" in
    -p) pinned=$2; shift 2 ;;
    -j) jobs_wanted=$2; shift 2 ;;
    --jpegs) jpeg_count=$2; shift 2 ;;
    --tiffs) tiff_count=$2; shift 2 ;;
    -v) verbose=1; shift ;;
    *) say "unknown option: $1"; exit 2 ;;
  esac
done
cli=$(realpath "${KETRO_CLI:-$root/build-release/src/cli/ketroconvert-cli}")
corpus=${KETRO_CORPUS:-$root/bench/corpus}
if [ ! -d "$corpus/jpeg" ]; then
  say "no corpus at $corpus (bench/batch/make-corpus.sh makes it)"
  exit 1
fi
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort | head -n "$jpeg_count")
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort | head -n "$tiff_count")
cpus=$(tr ',' '\n' <<<"$pinned" | wc -l)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The peak resident set of a shell command line, in KiB.
peak_of() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  /usr/bin/time -f '%M' -o "$work/peak" taskset -c "$pinned" sh -c "$1" >/dev/null 2>&1 || {
    say "failed: $1"
    exit 1
  }
  cat "$work/peak"
}

peer_of() {
  case "$1" in
    J1) echo vipsthumbnail ;;
    J2) echo cwebp ;;
    J4) echo cjxl ;;
    J6) echo vips ;;
  esac
}

mib() { echo $((($1 + 512) / 1024)); }

IFS=, read -r -a jobs <<<"$jobs_wanted"
for job in "${jobs[@]}"; do
  if [ "$job" = J6 ]; then files=("${tiffs[@]}"); else files=("${jpegs[@]}"); fi
  options=$(ours_options "$job")
  ours_max=0 peer_max=0
  for f in "${files[@]}"; do
    ours=$(peak_of "$(q "$cli") $options $(q --output "$work/out" "$f")")
    peer=$(peak_of "$(peer_command "$job" "$(peer_of "$job")" "$f" "$work/out")")
    [ "$ours" -gt "$ours_max" ] && ours_max=$ours
    [ "$peer" -gt "$peer_max" ] && peer_max=$peer
    [ "$verbose" = 1 ] && echo "$job $(stem "$f") ours=$(mib "$ours") peer=$(mib "$peer")"
  done
  one_call=$(peak_of "$(q "$cli") $options $(q --output "$work/out" "${files[@]}")")
  echo "$job ours_one_file_max=$(mib "$ours_max") ours_one_call_${cpus}cpu=$(mib "$one_call")" \
    "peer_largest=$(mib "$peer_max") peer_x${cpus}=$(mib $((peer_max * cpus)))"
done
