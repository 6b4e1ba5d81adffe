#!/usr/bin/env bash
# Profiles of ours and the job's peer in the same run, with perf record (sampling every thread, the
# peer's child processes too), for J1 (vipsthumbnail) and J6 (vips icc_transform) of run-peers.sh:
# per job and CPU case,
#   one call  ours over all the files against the peer as one process per file (xargs -P CPUs)
#   one file  the first file alone, ours against one peer process: how one file's work spreads
#             over the CPUs (CPU seconds / wall seconds, and the samples per thread)
# and prints, per side, wall and CPU seconds and the top functions (self time, shared object and
# symbol). The samples stay in bench/results/profile-<date>/ (git-ignored) for perf report.
#
# Usage: bench/batch/run-profile.sh [-j J1,J6] [-c 2,all] [-p CPU,CPU] [--top N] [--jpegs N]
#                                   [--tiffs N] [-F HZ]
#   -j JOBS    J1 and/or J6 (default both); -c CASES 2 (pinned, -p; default the last two usable
#   CPUs) and/or all (default both); --top N functions per side (default 15); --jpegs/--tiffs the
#   files (defaults 8 and 4, as run-peers.sh); -F the sampling frequency (default 1999 Hz)
# Environment: KETRO_CLI (default build-release/src/cli/ketroconvert-cli, made by
#   cmake --preset release && cmake --build --preset release --target ketroconvert-cli), KETRO_CORPUS.
# Needs: perf (Debian's linux-perf, a developer's tool: not in scripts/install-deps.sh), a
#   kernel.perf_event_paranoid that lets this user sample (2 does for its own processes), and the
#   peers of run-peers.sh.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

cli=${KETRO_CLI:-$root/build-release/src/cli/ketroconvert-cli}
corpus=${KETRO_CORPUS:-$root/bench/corpus}
jobs_wanted=J1,J6
cases_wanted=2,all
pinned=
top=15
jpeg_count=8
tiff_count=4
frequency=1999
while (($# > 0)); do
  case "$1" in
    -j) jobs_wanted=$2; shift 2 ;;
    -c) cases_wanted=$2; shift 2 ;;
    -p) pinned=$2; shift 2 ;;
    --top) top=$2; shift 2 ;;
    --jpegs) jpeg_count=$2; shift 2 ;;
    --tiffs) tiff_count=$2; shift 2 ;;
    -F) frequency=$2; shift 2 ;;
    -h | --help)
      sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      say "unknown argument: $1"
      exit 2
      ;;
  esac
done
for tool in perf vipsthumbnail vips taskset /usr/bin/time; do
  if ! have_tool "$tool"; then
    say "required tool missing: $tool"
    exit 1
  fi
done
if [ ! -x "$cli" ]; then
  say "not built: $cli"
  exit 1
fi
"$here/make-corpus.sh" >&2
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort | head -n "$jpeg_count")
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort | head -n "$tiff_count")
all_cpus=$(nproc)
if [ -z "$pinned" ]; then
  pinned=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }' | tail -n 2 | paste -sd,)
fi

stamp=$(date +%Y-%m-%d-%H%M%S)
out_dir=$root/bench/results/profile-$stamp
mkdir -p "$out_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "${jpegs[@]}" "${tiffs[@]}" >/dev/null # page cache

peer_of() { if [ "$1" = J1 ]; then echo vipsthumbnail; else echo vips; fi; }

# Profiles one side: writes NAME.data and prints its wall and CPU seconds and top functions.
profile_side() { # name cpus-case script
  local name=$1 cpu_case=$2 script=$3 start end
  local -a pin=()
  [ "$cpu_case" = 2 ] && pin=(taskset -c "$pinned")
  rm -rf "$work/out" && mkdir -p "$work/out"
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S' -o "$work/time" perf record -q -F "$frequency" -o "$out_dir/$name.data" -- \
    "${pin[@]}" sh "$script" >/dev/null 2>"$work/log" || {
    say "failed: $name"
    tail -n 5 "$work/log" >&2
    exit 1
  }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v n="$name" '{ c = $1 + $2; w = e - s
    printf "#### %s: wall %.3f s, CPU %.2f s (%.2f CPUs busy on average; perf itself included)\n\n", n, w, c, c / w }' \
    "$work/time"
  printf '```\n'
  top_of "$name" dso 8
  printf '\n'
  top_of "$name" dso,sym "$top"
  printf '```\n\n'
}

# The first COUNT lines of a perf report of NAME.data sorted by KEYS (self time).
top_of() { # name keys count
  perf report -i "$out_dir/$1.data" --stdio --no-children --sort "$2" --percent-limit 0.5 2>/dev/null |
    grep -v '^#' | grep -v '^$' | head -n "$3" || true
}

# Samples per thread of one side (the spread of one file's work), the busiest first.
thread_spread() { # name
  printf 'samples per thread (%s):\n```\n' "$1"
  top_of "$1" pid 12
  printf '```\n\n'
}

IFS=, read -r -a job_list <<<"$jobs_wanted"
IFS=, read -r -a case_list <<<"$cases_wanted"
{
  printf '# Profiles of ours and the peer, %s\n\n' "$stamp"
  printf 'load average at the start: %s; ours: %s (%s); samples in %s\n\n' "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$cli" "$(git -C "$root" describe --always --dirty 2>/dev/null || echo 'no git')" "$out_dir"
  for job in "${job_list[@]}"; do
    case "$job" in
      J1) mapfile -t files < <(printf '%s\n' "${jpegs[@]}") ;;
      J6) mapfile -t files < <(printf '%s\n' "${tiffs[@]}") ;;
      *) say "unknown job: $job (J1 or J6)"; exit 2 ;;
    esac
    for cpu_case in "${case_list[@]}"; do
      cpus=2
      [ "$cpu_case" = all ] && cpus=$all_cpus
      say "profiling $job on $cpu_case CPUs"
      printf '## %s on %s CPUs%s\n\n' "$job" "$cpus" "$([ "$cpu_case" = 2 ] && echo " (taskset -c $pinned)")"
      printf '%s %s %s >/dev/null\n' "$(q "$cli")" "$(ours_options "$job")" "$(q --output "$work/out" "${files[@]}")" \
        >"$work/ours-call.sh"
      printf '%s %s %s >/dev/null\n' "$(q "$cli")" "$(ours_options "$job")" "$(q --output "$work/out" "${files[0]}")" \
        >"$work/ours-file.sh"
      for f in "${files[@]}"; do
        peer_command "$job" "$(peer_of "$job")" "$f" "$work/out"
        printf '\n'
      done >"$work/peer.cmds"
      printf "xargs -d '\\\\n' -n 1 -P %s sh -c <%q\\n" "$cpus" "$work/peer.cmds" >"$work/peer-call.sh"
      head -n 1 "$work/peer.cmds" >"$work/peer-file.sh"
      printf '### one call (%s files)\n\n' "${#files[@]}"
      profile_side "$job-$cpu_case-call-ours" "$cpu_case" "$work/ours-call.sh"
      profile_side "$job-$cpu_case-call-peer" "$cpu_case" "$work/peer-call.sh"
      printf '### one file (%s)\n\n' "${files[0]##*/}"
      profile_side "$job-$cpu_case-file-ours" "$cpu_case" "$work/ours-file.sh"
      thread_spread "$job-$cpu_case-file-ours"
      profile_side "$job-$cpu_case-file-peer" "$cpu_case" "$work/peer-file.sh"
      thread_spread "$job-$cpu_case-file-peer"
    done
  done
} | tee "$out_dir/report.md"
say "report written to $out_dir/report.md"
