#!/usr/bin/env bash
# Ours against the fastest peer of each job, in one run:
#   J1 JPEG -> JPEG q85, long edge 2048   vipsthumbnail
#   J2 JPEG -> WebP q80                   cwebp
#   J4 JPEG -> JPEG XL lossless           cjxl
#   J6 16-bit TIFF -> sRGB JPEG q90       vips icc_transform
# each in two modes,
#   serial    one file per call, the calls one after another (ours and the peer alike)
#   one call  ours: one call over all the files; the peer: one process per file, as many at a time
#             as the case has CPUs (xargs -P)
# on two pinned CPUs (taskset) and on every CPU this script may use; and the start-up job
#   S  64 x 64 JPEG -> JPEG XL lossless, 20 processes one after another (the fixed cost of a call)
#                                         cjxl
# With -m window, the application's window against ours as one call on the same files and settings
# (J2, J4, J6 and
#   M  200 JPEGs 640 x 480 -> JPEG q85
# which has no peer): the window runs under a virtual X server (Xvfb), driven by ketro_window_bench
# (bench/batch/window_driver.cpp), which adds the files, chooses the settings, waits for the
# thumbnails and times from the press of Convert to the last output and "Done".
# The cases take turns within each round, ours and the peer back to back (which goes first rotates
# from round to round), so that load from other work on the machine falls on both alike. Prints, per
# case, each side's median wall time over the rounds (S: milliseconds per process), the ratio of the
# medians ours/peer (below 1.00: ours is faster), the lowest and highest ratio of one round, and both
# sides' CPU time (user + system, median); beside each of J1, J2, J4 and J6 the CPU time of the
# libraries' own stages at ours' settings (decode, resize or colour transform, encode) and the floor
# of the case made from them (run-floor.sh: serial stages on one thread, the rest spread over the
# CPUs), and ours against it; a second table gives each case's peak memory (GNU time's %M: ours'
# process or largest process against the peer's largest and the median of its processes, and for
# one call per file in flight); then the conditions of the run: machine, CPUs, load average,
# versions. Writes the report to bench/results/peers-<date>.md (git-ignored) too.
#
# Usage: bench/batch/run-peers.sh [-n ROUNDS] [-p CPU,CPU] [-j J1,J2,J4,J6,S,M] [-c 2,all]
#                                 [-m serial,one-call,window] [--jpegs N] [--tiffs N] [--small-pages]
#   -n ROUNDS  timed rounds (default 5: a median of at least 5 runs)
#   -p CPUS    the CPUs of the pinned case (default: the last two this process may use)
#   -j JOBS    jobs, comma-separated (default J1,J2,J4,J6,S; M only runs in the window mode)
#   -c CASES   CPU cases, comma-separated: 2 (pinned, -p) and all (default 2,all)
#   -m MODES   modes, comma-separated: serial, one-call, window (default serial,one-call; window
#              applies to J2, J4, J6 and M, e.g. -j J2,J4,J6,M -m window)
#   --jpegs N  the first N JPEGs of the corpus (default 8, 8.6-19.4 MP), --tiffs N the first N 16-bit
#              TIFFs (default 4)
#   --small-pages  also runs ours (and in the window mode the window) with KETRO_HUGE_PAGES=0 (no
#              large buffer advised for huge pages) in every round, as a further side: the A/B of
#              the huge pages
#   --no-floor skips the floor (run-floor.sh, a few seconds of CPU per file; the floor needs
#              ketro_floor, made by cmake --preset release -DKETRO_BUILD_BENCH=ON && cmake --build --preset
#              release --target ketro_floor, or KETRO_FLOOR)
# Environment: KETRO_CLI_BEFORE (an older build of ketroconvert-cli: when set, it runs as a further
#   side "before" in every round of every serial and one-call case, its turn rotating with the
#   others', and the report gives its median, its ratio to the peer and after/before = ours/before),
#   KETRO_CLI (default build-release/src/cli/ketroconvert-cli, made by
#   cmake --preset release && cmake --build --preset release --target ketroconvert-cli),
#   KETRO_WINDOW_BENCH (default build-release/bench/batch/ketro_window_bench, made by
#   cmake --preset release -DKETRO_BUILD_BENCH=ON && cmake --build --preset release --target
#   ketro_window_bench; needed by -m window), KETRO_CORPUS
#   (default bench/corpus, made by make-corpus.sh when missing), BENCH_NO_INSTALL=1 (never apt-get).
# Needs: the packages of scripts/install-deps.sh (libvips-tools, webp, libjxl-tools, time; xvfb for
# the window mode).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

cli=${KETRO_CLI:-$root/build-release/src/cli/ketroconvert-cli}
cli_before=${KETRO_CLI_BEFORE:-}
window_bench=${KETRO_WINDOW_BENCH:-$root/build-release/bench/batch/ketro_window_bench}
corpus=${KETRO_CORPUS:-$root/bench/corpus}
rounds=5
pinned=
jobs_wanted=J1,J2,J4,J6,S
cases_wanted=2,all
modes_wanted=serial,one-call
small_pages=0
with_floor=1
jpeg_count=8
tiff_count=4
while (($# > 0)); do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    -p) pinned=$2; shift 2 ;;
    -j) jobs_wanted=$2; shift 2 ;;
    -c) cases_wanted=$2; shift 2 ;;
    -m) modes_wanted=$2; shift 2 ;;
    --jpegs) jpeg_count=$2; shift 2 ;;
    --tiffs) tiff_count=$2; shift 2 ;;
    --small-pages) small_pages=1; shift ;;
    --no-floor) with_floor=0; shift ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    *)
      say "unknown argument: $1"
      exit 2
      ;;
  esac
done
case "$rounds$jpeg_count$tiff_count" in
  *[!0-9]*) say "-n, --jpegs and --tiffs take whole numbers"; exit 2 ;;
esac
if ((rounds < 1)); then
  say "-n takes at least 1"
  exit 2
fi

ensure_packages vipsthumbnail:libvips-tools vips:libvips-tools vipsheader:libvips-tools cwebp:webp \
  cjxl:libjxl-tools /usr/bin/time:time taskset:util-linux convert:imagemagick || true
for tool in vipsthumbnail vips vipsheader cwebp cjxl /usr/bin/time taskset convert; do
  if ! have_tool "$tool"; then
    say "required tool missing: $tool (scripts/install-deps.sh installs it)"
    exit 1
  fi
done
if [ ! -x "$cli" ]; then
  say "not built: $cli"
  exit 1
fi
if [ -n "$cli_before" ] && [ ! -x "$cli_before" ]; then
  say "KETRO_CLI_BEFORE is not an executable: $cli_before"
  exit 1
fi
IFS=, read -r -a mode_list <<<"$modes_wanted"
window_mode=0
for mode in "${mode_list[@]}"; do
  case "$mode" in
    serial | one-call) ;;
    window) window_mode=1 ;;
    *) say "unknown mode: $mode (serial, one-call or window)"; exit 2 ;;
  esac
done
if [ "$window_mode" = 1 ]; then
  ensure_packages Xvfb:xvfb || true
  if ! have_tool Xvfb; then
    say "required tool missing: Xvfb (scripts/install-deps.sh installs it)"
    exit 1
  fi
  if [ ! -x "$window_bench" ]; then
    say "not built: $window_bench"
    exit 1
  fi
fi

floor_jobs=$(tr , '\n' <<<"$jobs_wanted" | grep -x 'J[1246]' | paste -sd, || true)
floor_bin=${KETRO_FLOOR:-$root/build-release/bench/batch/ketro_floor}
if [ "$with_floor" = 1 ] && [ -n "$floor_jobs" ] && [ ! -x "$floor_bin" ]; then
  say "not built: $floor_bin (or run with --no-floor)"
  exit 1
fi
export KETRO_FLOOR=$floor_bin

"$here/make-corpus.sh"
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort | head -n "$jpeg_count")
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort | head -n "$tiff_count")

# The CPUs this process may use, one number a line, from a kernel CPU list such as "0-3,6".
usable_cpus() {
  local list item
  list=$(taskset -cp $$ | sed 's/.*: //')
  IFS=, read -r -a items <<<"$list"
  for item in "${items[@]}"; do
    if [[ $item == *-* ]]; then
      seq "${item%-*}" "${item#*-}"
    else
      echo "$item"
    fi
  done
}
mapfile -t all_cpus < <(usable_cpus)
if [ -z "$pinned" ]; then
  if ((${#all_cpus[@]} < 2)); then
    say "the pinned case needs two usable CPUs; this process may use ${#all_cpus[@]}"
    exit 1
  fi
  pinned="${all_cpus[-2]},${all_cpus[-1]}"
fi

IFS=, read -r -a job_list <<<"$jobs_wanted"
IFS=, read -r -a case_list <<<"$cases_wanted"
for job in "${job_list[@]}"; do
  case "$job" in
    J1 | J2 | J4 | J6 | S | M) ;;
    *) say "unknown job: $job (J1, J2, J4, J6, S or M)"; exit 2 ;;
  esac
done

stamp=$(date +%Y-%m-%d-%H%M%S)
results_dir=$root/bench/results
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The start-up job's inputs: 20 copies of one 64 x 64 JPEG, so that every process writes a file.
startup_count=20
mkdir -p "$work/startup"
convert -size 64x64 gradient:red-blue -quality 90 "$work/startup/small-01.jpg"
for ((i = 2; i <= startup_count; i++)); do
  cp "$work/startup/small-01.jpg" "$(printf '%s/startup/small-%02d.jpg' "$work" "$i")"
done
mapfile -t smalls < <(find "$work/startup" -name '*.jpg' | sort)

# The many-small-files job's inputs: 200 JPEGs of 640 x 480, made from the corpus's JPEGs in turn.
many=()
many_count=200
if [[ ",$jobs_wanted," == *,M,* ]]; then
  mkdir -p "$work/many"
  mapfile -t corpus_jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort)
  for ((i = 0; i < ${#corpus_jpegs[@]}; i++)); do
    convert "${corpus_jpegs[i]}" -auto-orient -resize '640x480^' -gravity center -extent 640x480 \
      -quality 90 "$(printf '%s/many/m-%03d.jpg' "$work" "$i")"
  done
  for ((i = ${#corpus_jpegs[@]}; i < many_count; i++)); do
    cp "$(printf '%s/many/m-%03d.jpg' "$work" $((i % ${#corpus_jpegs[@]})))" "$(printf '%s/many/m-%03d.jpg' "$work" "$i")"
  done
  mapfile -t many < <(find "$work/many" -name '*.jpg' | sort)
fi

# The window mode's display: a virtual X server of the run's own, and a new user's folders.
if [ "$window_mode" = 1 ]; then
  display=":$((100 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

# The sides of a case by its mode.
sides_of() { # mode
  if [ "$1" = window ]; then
    if [ "$small_pages" = 1 ]; then echo ours ours4k window window4k; else echo ours window; fi
  else
    local sides=ours
    [ "$small_pages" = 1 ] && sides="$sides ours4k"
    [ -n "$cli_before" ] && sides="$sides before"
    echo "$sides peer"
  fi
}

peer_of() {
  case "$1" in
    S) echo cjxl ;;
    J1) echo vipsthumbnail ;;
    J2) echo cwebp ;;
    J4) echo cjxl ;;
    J6) echo vips ;;
    M) echo none ;;
  esac
}

job_title() {
  case "$1" in
    S) echo "S 64 x 64 JPEG -> JPEG XL lossless, $startup_count processes one after another" ;;
    J1) echo "J1 JPEG -> JPEG q85, long edge 2048" ;;
    J2) echo "J2 JPEG -> WebP q80" ;;
    J4) echo "J4 JPEG -> JPEG XL lossless" ;;
    J6) echo "J6 16-bit TIFF -> sRGB JPEG q90" ;;
    M) echo "M $many_count JPEGs 640 x 480 -> JPEG q85" ;;
  esac
}

inputs_of() {
  case "$1" in
    J6) printf '%s\n' "${tiffs[@]}" ;;
    S) printf '%s\n' "${smalls[@]}" ;;
    M) printf '%s\n' "${many[@]}" ;;
    *) printf '%s\n' "${jpegs[@]}" ;;
  esac
}

# The options and peer command of a job: S is J4 on the small files.
options_of() {
  case "$1" in
    S) ours_options J4 ;;
    M) q --format jpeg --quality 85 ;;
    *) ours_options "$1" ;;
  esac
}
peer_command_of() { # job input out
  if [ "$1" = S ]; then peer_command J4 cjxl "$2" "$3"; else peer_command "$1" "$(peer_of "$1")" "$2" "$3"; fi
}

cpus_of_case() { # case -> the CPU count
  if [ "$1" = 2 ]; then echo 2; else echo "${#all_cpus[@]}"; fi
}

# Writes the scripts of one case: $dir/ours.sh, $dir/before.sh (with KETRO_CLI_BEFORE) and
# $dir/peer.sh, each converting the job's files into $dir/out, and $dir/expected (the number of files
# each must write).
write_case() { # job mode case dir
  local job=$1 mode=$2 cpu_case=$3 dir=$4 f
  local out=$dir/out
  local -a files
  mapfile -t files < <(inputs_of "$job")
  mkdir -p "$dir"
  echo "${#files[@]}" >"$dir/expected"
  # The command-line program BIN over the case's files: one call per file (serial) or one call.
  ours_script() { # bin
    if [ "$mode" = serial ]; then
      for f in "${files[@]}"; do
        printf '%s %s %s >/dev/null || exit 1\n' "$(q "$1")" "$(options_of "$job")" "$(q --output "$out" "$f")"
      done
    else
      printf '%s %s %s >/dev/null\n' "$(q "$1")" "$(options_of "$job")" "$(q --output "$out" "${files[@]}")"
    fi
  }
  if [ "$mode" = window ]; then
    printf '%s %s %s\n' "$(q "$window_bench" "$out")" "$(options_of "$job")" "$(q "${files[@]}")" >"$dir/window.sh"
    ours_script "$cli" >"$dir/ours.sh"
    return
  fi
  ours_script "$cli" >"$dir/ours.sh"
  if [ -n "$cli_before" ]; then
    ours_script "$cli_before" >"$dir/before.sh"
  fi
  for f in "${files[@]}"; do
    peer_command_of "$job" "$f" "$out"
    printf '\n'
  done >"$dir/peer.cmds"
  if [ "$mode" = serial ] && [ "$job" != S ]; then
    # Each process's peak memory too (GNU time's own process is small and its cost a millisecond).
    sed "s|^|/usr/bin/time -a -f %M -o $(q "$dir/peer.rss")|; s/\$/ || exit 1/" "$dir/peer.cmds" >"$dir/peer.sh"
  elif [ "$mode" = serial ]; then
    sed 's/$/ || exit 1/' "$dir/peer.cmds" >"$dir/peer.sh"
  else
    printf "xargs -d '\\\\n' -n 1 -P %s sh -c <%q\\n" "$(cpus_of_case "$cpu_case")" "$dir/peer.cmds" >"$dir/peer.sh"
  fi
}

# Runs one side of a case once and appends "wall cpu peak" to $dir/SIDE.times: seconds, seconds and
# the peak resident memory in KiB of the largest single process the side ran (GNU time's %M is the
# largest of the waited-for processes: ours' one call, the largest of the serial calls, the largest
# peer process under xargs). A side named
# ...4k is that side with no large buffer advised for huge pages. The window side's times are those
# its driver prints, from the press of Convert to "Done" (with its page faults as a third column).
run_side() { # dir side case
  local dir=$1 side=$2 cpu_case=$3 start end script=${2%4k}
  local -a pin=() environment=(env)
  [ "$cpu_case" = 2 ] && pin=(taskset -c "$pinned")
  [ "$side" != "$script" ] && environment=(env KETRO_HUGE_PAGES=0)
  rm -rf "$dir/out" && mkdir -p "$dir/out"
  start=$EPOCHREALTIME
  if [ "$script" = window ]; then
    if ! "${environment[@]}" "${pin[@]}" sh "$dir/window.sh" >"$dir/window.out" 2>"$dir/log"; then
      say "failed: $dir/window.sh ($side)"
      tail -n 5 "$dir/log" >&2
      exit 1
    fi
  elif ! "${environment[@]}" /usr/bin/time -f '%U %S %M' -o "$dir/time" "${pin[@]}" sh "$dir/$script.sh" >"$dir/log" 2>&1; then
    say "failed: $dir/$script.sh ($side)"
    tail -n 5 "$dir/log" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  local written
  written=$(find "$dir/out" -type f | wc -l)
  if [ "$written" != "$(cat "$dir/expected")" ]; then
    say "$dir/$side.sh wrote $written files, not $(cat "$dir/expected")"
    exit 1
  fi
  if [ "$script" = window ]; then
    tail -n 1 "$dir/window.out" >>"$dir/$side.times"
  else
    awk -v s="$start" -v e="$end" '{ printf "%.4f %.2f %d\n", e - s, $1 + $2, $3 }' "$dir/time" >>"$dir/$side.times"
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cases=()
for job in "${job_list[@]}"; do
  modes=()
  for mode in "${mode_list[@]}"; do
    case "$job:$mode" in
      S:serial | J[1246]:serial | J[1246]:one-call | J[246]:window | M:window) modes+=("$mode") ;;
    esac
  done
  for mode in "${modes[@]}"; do
    for cpu_case in "${case_list[@]}"; do
      case "$cpu_case" in
        2 | all) ;;
        *) say "unknown CPU case: $cpu_case (2 or all)"; exit 2 ;;
      esac
      dir=$work/$job-$mode-$cpu_case
      write_case "$job" "$mode" "$cpu_case" "$dir"
      cases+=("$job $mode $cpu_case")
    done
  done
done

cat "${jpegs[@]}" "${tiffs[@]}" "${many[@]}" >/dev/null # page cache: every run reads from memory
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= rounds; r++)); do
  cut -d' ' -f1 /proc/loadavg >>"$work/loads"
  for entry in "${cases[@]}"; do
    read -r job mode cpu_case <<<"$entry"
    dir=$work/$job-$mode-$cpu_case
    say "round $r/$rounds: $job $mode, CPUs: $cpu_case"
    read -r -a sides <<<"$(sides_of "$mode")"
    for ((k = 0; k < ${#sides[@]}; k++)); do
      run_side "$dir" "${sides[(k + r) % ${#sides[@]}]}" "$cpu_case"
    done
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# The floor of each job with one (run-floor.sh --raw): its stages' CPU seconds over the job's files
# (floor_stages, floor_cpu) and per "JOB:CPUS" the floor of the serial mode and of the one call.
declare -A floor_stages=() floor_cpu=() floor_serial=() floor_one_call=()
if [ "$with_floor" = 1 ] && [ -n "$floor_jobs" ]; then
  say "measuring the floor: $floor_jobs"
  while read -r kind job rest; do
    case "$kind" in
      stages)
        floor_stages[$job]=$rest
        floor_cpu[$job]=$(sed -n 's/.*total=\([0-9.]*\).*/\1/p' <<<"$rest")
        ;;
      floor)
        read -r cpus serial_mode one_call <<<"$rest"
        floor_serial[$job:$cpus]=$serial_mode
        floor_one_call[$job:$cpus]=$one_call
        ;;
    esac
  done < <(KETRO_CORPUS=$corpus "$here/run-floor.sh" --raw -j "$floor_jobs" --jpegs "$jpeg_count" \
    --tiffs "$tiff_count" --cpus "2,${#all_cpus[@]}")
fi

# The median of column COLUMN of a side's times, scaled by SCALE.
side_median() { # dir side column scale
  awk -v c="$3" -v s="$4" '{ print $c * s }' "$1/$2.times" | median
}

# The range "lo-hi" of the per-round ratio of column 1 of two sides' times (B / A).
round_ratios() { # dir sideA sideB
  paste -d' ' <(cut -d' ' -f1 "$1/$2.times") <(cut -d' ' -f1 "$1/$3.times") |
    awk '{ r = $2 / $1; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
         END { printf "%.2f-%.2f", lo, hi }'
}

case_label() { # case
  case "$1" in
    2) echo "2 ($pinned)" ;;
    all) echo "${#all_cpus[@]} (all)" ;;
    *) echo "$1" ;;
  esac
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
kib=$(awk 'BEGIN { print 1 / 1024 }') # KiB to MiB

peer_cases=() window_cases=()
for entry in "${cases[@]}"; do
  if [[ $entry == *" window "* ]]; then window_cases+=("$entry"); else peer_cases+=("$entry"); fi
done

table=$work/table.md
{
  small_header='' small_rule=''
  if [ "$small_pages" = 1 ]; then
    small_header=' ours, 4 KiB pages | 4 KiB / peer |'
    small_rule='---|---|'
  fi
  before_header='' before_rule=''
  if [ -n "$cli_before" ]; then
    before_header=' before | before/peer | after/before |'
    before_rule='---|---|---|'
  fi
  if ((${#peer_cases[@]} > 0)); then
    printf '| job | mode | CPUs | peer | ours | peer | ours/peer | per round | ours CPU s | peer CPU s | stages CPU s | floor | ours/floor |%s%s\n' \
      "$before_header" "$small_header"
    printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|%s%s\n' "$before_rule" "$small_rule"
  fi
  for entry in "${peer_cases[@]}"; do
    read -r job mode cpu_case <<<"$entry"
    dir=$work/$job-$mode-$cpu_case
    # S is quoted in milliseconds per process, the rest in seconds per case.
    scale=1 unit=s format='%.3f'
    if [ "$job" = S ]; then
      scale=$(awk -v n="$startup_count" 'BEGIN { print 1000 / n }') unit=ms format='%.1f'
    fi
    o=$(side_median "$dir" ours 1 "$scale")
    p=$(side_median "$dir" peer 1 "$scale")
    oc=$(side_median "$dir" ours 2 1)
    pc=$(side_median "$dir" peer 2 1)
    spread=$(round_ratios "$dir" peer ours)
    before=''
    if [ -n "$cli_before" ]; then
      b=$(side_median "$dir" before 1 "$scale")
      before=$(printf " $format %s | %.2f | **%.2f** |" "$b" "$unit" "$(ratio "$b" "$p")" "$(ratio "$o" "$b")")
    fi
    small=''
    if [ "$small_pages" = 1 ]; then
      o4=$(side_median "$dir" ours4k 1 "$scale")
      small=$(printf " $format %s | %.2f |" "$o4" "$unit" "$(ratio "$o4" "$p")")
    fi
    floor='-' over_floor='-' stages_cpu='-'
    key=$job:$(cpus_of_case "$cpu_case")
    if [ -n "${floor_serial[$key]:-}" ]; then
      if [ "$mode" = serial ]; then floor=${floor_serial[$key]}; else floor=${floor_one_call[$key]}; fi
      over_floor=$(printf '%.2f' "$(ratio "$o" "$floor")")
      floor=$(printf '%.3f s' "$floor")
      stages_cpu=$(printf '%.2f' "${floor_cpu[$job]}")
    fi
    printf "| %s | %s | %s | %s | $format %s | $format %s | **%.2f** | %s | %.2f | %.2f | %s | %s | %s |%s%s\n" "$job" "$mode" \
      "$(case_label "$cpu_case")" "$(peer_of "$job")" "$o" "$unit" "$p" "$unit" "$(ratio "$o" "$p")" \
      "$spread" "$oc" "$pc" "$stages_cpu" "$floor" "$over_floor" "$before" "$small"
  done
  if ((${#window_cases[@]} > 0)); then
    ((${#peer_cases[@]} > 0)) && printf '\n'
    small_header='' small_rule=''
    if [ "$small_pages" = 1 ]; then
      small_header=' CLI, 4 KiB | window, 4 KiB | window/CLI, 4 KiB |'
      small_rule='---|---|---|'
    fi
    printf '| job | CPUs | CLI | window | window/CLI | per round | CLI CPU s | window CPU s | window page faults |%s\n' \
      "$small_header"
    printf '|---|---|---|---|---|---|---|---|---|%s\n' "$small_rule"
  fi
  for entry in "${window_cases[@]}"; do
    read -r job mode cpu_case <<<"$entry"
    dir=$work/$job-$mode-$cpu_case
    o=$(side_median "$dir" ours 1 1)
    w=$(side_median "$dir" window 1 1)
    small=''
    if [ "$small_pages" = 1 ]; then
      o4=$(side_median "$dir" ours4k 1 1)
      w4=$(side_median "$dir" window4k 1 1)
      small=$(printf ' %.3f s | %.3f s | %.2f |' "$o4" "$w4" "$(ratio "$w4" "$o4")")
    fi
    printf '| %s | %s | %.3f s | %.3f s | **%.2f** | %s | %.2f | %.2f | %.0f |%s\n' "$job" "$(case_label "$cpu_case")" \
      "$o" "$w" "$(ratio "$w" "$o")" "$(round_ratios "$dir" ours window)" "$(side_median "$dir" ours 2 1)" \
      "$(side_median "$dir" window 2 1)" "$(side_median "$dir" window 3 1)" "$small"
  done
  if ((${#peer_cases[@]} > 0)); then
    before_header='' before_rule=''
    if [ -n "$cli_before" ]; then
      before_header=' before | after/before |'
      before_rule='---|---|'
    fi
    printf '\n| job | mode | CPUs | ours peak | peer largest | ours/peer | files in flight | ours per file in flight | per file / peer | peer per process | per file / peer per process |%s\n' \
      "$before_header"
    printf '|---|---|---|---|---|---|---|---|---|---|---|%s\n' "$before_rule"
  fi
  for entry in "${peer_cases[@]}"; do
    read -r job mode cpu_case <<<"$entry"
    dir=$work/$job-$mode-$cpu_case
    om=$(side_median "$dir" ours 3 "$kib")
    pm=$(side_median "$dir" peer 3 "$kib")
    in_flight=1
    if [ "$mode" = one-call ]; then
      file_count=$(cat "$dir/expected")
      in_flight=$(cpus_of_case "$cpu_case")
      if ((file_count < in_flight)); then in_flight=$file_count; fi
    fi
    per_file=$(ratio "$om" "$in_flight")
    per_process='-' per_process_ratio='-'
    rss=$work/$job-serial-$cpu_case/peer.rss
    if [ -s "$rss" ]; then
      per_process=$(grep -x '[0-9]*' "$rss" | awk -v s="$kib" '{ print $1 * s }' | median)
      per_process_ratio=$(printf '%.2f' "$(ratio "$per_file" "$per_process")")
      per_process=$(printf '%.0f MiB' "$per_process")
    fi
    before=''
    if [ -n "$cli_before" ]; then
      bm=$(side_median "$dir" before 3 "$kib")
      before=$(printf ' %.0f MiB | %.2f |' "$bm" "$(ratio "$om" "$bm")")
    fi
    printf '| %s | %s | %s | %.0f MiB | %.0f MiB | %.2f | %s | %.0f MiB | **%.2f** | %s | %s |%s\n' "$job" "$mode" \
      "$(case_label "$cpu_case")" "$om" "$pm" "$(ratio "$om" "$pm")" "$in_flight" "$per_file" \
      "$(ratio "$per_file" "$pm")" "$per_process" "$per_process_ratio" "$before"
  done
} >"$table"

pixels_of() {
  local f total=0
  for f in "$@"; do
    total=$((total + $(vipsheader -f width "$f") * $(vipsheader -f height "$f")))
  done
  awk -v p="$total" 'BEGIN { printf "%.1f", p / 1e6 }'
}

report=$work/report.md
{
  printf '# Ours against the peers, %s\n\n' "$stamp"
  cat "$table"
  printf '\nWall times are medians over %s rounds (S: per process); ours/peer is the ratio of the medians\n' "$rounds"
  printf '(below 1.00: ours is faster); per round is the range of the ratio within one round. CPU s = user +\n'
  printf 'system seconds of the whole case (median).'
  if [ -n "$cli_before" ]; then
    printf ' "before" is the older build KETRO_CLI_BEFORE, run in the same rounds as a further side\n'
    printf '(its turn rotating with the others'"'"'); after/before is ours/before (below 1.00: ours is now faster).'
  fi
  if [ "$small_pages" = 1 ]; then
    printf ' "4 KiB pages" is the same program with KETRO_HUGE_PAGES=0 (no large buffer advised\n'
    printf 'for huge pages), run in the same rounds.'
  fi
  if ((${#floor_stages[@]} > 0)); then
    printf '\n\nStages CPU s: the CPU seconds of the libraries'"'"' own stages at ours'"'"' settings over the\n'
    printf 'job'"'"'s files, each stage alone on one thread from memory, on memory it has touched before (the\n'
    printf 'median of the rounds after a first run, whose total is first-run below; run-floor.sh, ketro_floor). Floor: the\n'
    printf 'least wall time those stages allow with C CPUs, serial stages (libjpeg decode and encode, libtiff\n'
    printf 'read, libwebp encode, the transform'"'"'s set-up) on one thread and the rest (resize, colour\n'
    printf 'transform, libjxl'"'"'s groups) spread evenly: serial mode = the sum over the files of (serial +\n'
    printf 'parallel / C); one call = max(all stages / C, the largest file'"'"'s serial stages). An ideal bound:\n'
    printf 'start-up, metadata, the file'"'"'s writing and first touch of memory are left out, and a program that\n'
    printf 'overlaps one file'"'"'s serial stages (decoding while encoding) can go below the serial mode'"'"'s figure.\n'
    printf 'J1'"'"'s resize is the lower of a plain separable Lanczos-3 and vips on one thread. Stages (CPU s\n'
    printf 'over all files):\n'
    for job in "${job_list[@]}"; do
      if [ -n "${floor_stages[$job]:-}" ]; then printf -- '\n- %s: %s' "$job" "${floor_stages[$job]}"; fi
    done
  fi
  if ((${#peer_cases[@]} > 0)); then
    printf '\n\nPeak memory: the median over the rounds of the peak resident memory (GNU time %%M) of the largest\n'
    printf 'single process of the side: ours'"'"' one call (the whole process), the largest of ours'"'"' serial calls,\n'
    printf 'the peer'"'"'s largest process. Files in flight: 1 in serial, min(CPUs, files) in one call; ours per\n'
    printf 'file in flight is ours'"'"' peak divided by it, against the peer'"'"'s largest process (one file each)\n'
    printf 'and against the median peak of the peer'"'"'s processes, one per file (measured in the serial case\n'
    printf 'of the same job and CPUs, every round).'
  fi
  if ((${#window_cases[@]} > 0)); then
    printf '\n\nThe window: the application'"'"'s main window under Xvfb (ketro_window_bench), timed from the press of\n'
    printf 'Convert, after its thumbnails are in, to the last output and "Done"; its CPU s and minor page faults\n'
    printf 'are the process'"'"'s over the same span. CLI: ours as one call over the same files and settings.'
  fi
  printf '\n\n'
  printf '## Conditions\n\n'
  printf -- '- machine: %s; %s CPUs usable (%s), %s GiB RAM; transparent huge pages: %s\n' \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "${#all_cpus[@]}" \
    "$(taskset -cp $$ | sed 's/.*: //')" "$(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)" \
    "$(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
  printf -- '- load average: %s at the start, %s at the end; 1-minute load at the start of each round: %s\n' \
    "$load_start" "$load_end" "$(paste -sd' ' "$work/loads")"
  printf -- '- pinned case: taskset -c %s; the all-CPU case runs unpinned\n' "$pinned"
  printf -- '- ours: %s (%s), GLIBC_TUNABLES=%s\n' "$cli" \
    "$(git -C "$root" describe --always --dirty 2>/dev/null || echo 'no git')" "${GLIBC_TUNABLES:-unset}"
  if [ -n "$cli_before" ]; then
    printf -- '- before: %s (built %s)\n' "$cli_before" "$(date -u -r "$cli_before" '+%Y-%m-%d %H:%M UTC')"
  fi
  printf -- '- peers: %s; %s; %s\n' "$(vips --version | head -n 1)" "cwebp $(cwebp -version | head -n 1)" \
    "$(cjxl --version 2>/dev/null | head -n 1)"
  printf -- '- files: %s JPEGs (%s MP), %s 16-bit TIFFs (%s MP) from %s\n' "${#jpegs[@]}" \
    "$(pixels_of "${jpegs[@]}")" "${#tiffs[@]}" "$(pixels_of "${tiffs[@]}")" "$corpus"
  if ((${#many[@]} > 0)); then
    printf -- '- M: %s JPEGs of 640 x 480 made from the corpus'"'"'s JPEGs in turn (convert, q90)\n' "${#many[@]}"
  fi
  printf -- '- one call: the peer runs one process per file, xargs -P <CPUs of the case>, each through sh -c\n'
  printf '\n## Commands (first file)\n\n'
  for job in "${job_list[@]}"; do
    f=$(inputs_of "$job" | head -n 1)
    # shellcheck disable=SC2016 # the backquotes are Markdown
    if [ "$job" = M ]; then
      printf -- '- %s: ours `%s %s--output OUT FILE...`; the window only\n' "$(job_title "$job")" "${cli##*/}" \
        "$(options_of "$job")"
      continue
    fi
    # shellcheck disable=SC2016 # the backquotes are Markdown
    printf -- '- %s: ours `%s %s--output OUT FILE...`; %s `%s`\n' "$(job_title "$job")" "${cli##*/}" \
      "$(options_of "$job")" "$(peer_of "$job")" "$(peer_command_of "$job" "$f" OUT)"
  done
} >"$report"

mkdir -p "$results_dir"
cp "$report" "$results_dir/peers-$stamp.md"
cat "$report"
say "report written to $results_dir/peers-$stamp.md"
