#!/usr/bin/env bash
# Processes benchmark: the same JPEGs to WebP (quality 80) on C pinned CPUs (taskset, C = each of
# -c), three ways: one call with C workers (KETRO_WORKERS=C), C one-worker calls side by side
# (xargs -P C, an equal share each), and README's several-processes line (xargs -P 4, each call
# with KETRO_WORKERS=$(( C > 3 ? C / 4 : 1 )), an equal share each, as its -n 200 gives a larger
# batch). The three take turns in every round; prints per CPU count and way the median wall time
# of the rounds, the median processor time (user + system, which other work on the machine
# disturbs less than the wall time), CPU utilisation ((user + system) / wall / C), the median
# 1-minute load average when each run started and the wall time's ratio to the one call. Writes a Markdown table on standard output
# and to bench/results/processes-<date>.md.
#
# The inputs are the corpus JPEGs scaled to a 2400-pixel long edge (3.8 MP) and repeated up to F
# files, so that a round on 2 CPUs takes seconds.
#
# Usage: bench/batch/run-processes.sh [-n ROUNDS] [-c 2,8] [-f FILES]
# Environment: KETRO_CLI (default build-release/src/cli/ketroconvert-cli), KETRO_CORPUS (default
#   bench/corpus, made by make-corpus.sh when missing).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

cli=${KETRO_CLI:-$root/build-release/src/cli/ketroconvert-cli}
corpus=${KETRO_CORPUS:-$root/bench/corpus}
rounds=5
cpu_counts=2,8
files=48
while (($# > 0)); do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    -c) cpu_counts=$2; shift 2 ;;
    -f) files=$2; shift 2 ;;
    -h | --help)
      sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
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
ensure_packages vipsthumbnail:libvips-tools taskset:util-linux || exit 1
"$here/make-corpus.sh"
IFS=, read -r -a cpu_list <<<"$cpu_counts"
for c in "${cpu_list[@]}"; do
  if ((c > $(nproc))); then
    say "only $(nproc) CPUs: cannot pin $c"
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stamp=$(date +%Y-%m-%d-%H%M%S)

# The inputs: scaled once, then copied under distinct names up to the file count.
mkdir -p "$work/scaled" "$work/in"
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort)
for f in "${jpegs[@]}"; do
  vipsthumbnail "$f" --size 2400 -o "$work/scaled/%s.jpg[Q=92]"
done
mapfile -t scaled < <(find "$work/scaled" -name '*.jpg' | sort)
for ((i = 0; i < files; i++)); do
  cp "${scaled[i % ${#scaled[@]}]}" "$(printf '%s/in/p%03d.jpg' "$work" "$i")"
done
cat "$work"/in/*.jpg >/dev/null # page cache

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of way WAY on C CPUs; appends "wall user system" to its times file.
run_way() { # way cpus
  local way=$1 c=$2 out=$work/out share pinned
  rm -rf "$out" && mkdir -p "$out"
  pinned=(taskset -c "0-$((c - 1))")
  cut -d' ' -f1 /proc/loadavg >>"$work/$c-$way.load"
  case "$way" in
    one-call)
      KETRO_WORKERS=$c /usr/bin/time -f '%e %U %S' -o "$work/time" \
        "${pinned[@]}" "$cli" --format webp --quality 80 --output "$out" "$work"/in/*.jpg >"$work/log" 2>&1
      ;;
    one-worker-calls)
      share=$(((files + c - 1) / c))
      find "$work/in" -name '*.jpg' -print0 | sort -z |
        KETRO_WORKERS=1 /usr/bin/time -f '%e %U %S' -o "$work/time" \
          "${pinned[@]}" xargs -0 -n "$share" -P "$c" "$cli" --format webp --quality 80 --output "$out" >"$work/log" 2>&1
      ;;
    four-calls)
      share=$(((files + 3) / 4))
      find "$work/in" -name '*.jpg' -print0 | sort -z |
        KETRO_WORKERS=$((c > 3 ? c / 4 : 1)) /usr/bin/time -f '%e %U %S' -o "$work/time" \
          "${pinned[@]}" xargs -0 -n "$share" -P 4 "$cli" --format webp --quality 80 --output "$out" >"$work/log" 2>&1
      ;;
  esac || { say "failed: $way on $c CPUs"; tail -n 5 "$work/log" >&2; exit 1; }
  local made
  made=$(find "$out" -type f | wc -l)
  if ((made != files)); then
    say "$way on $c CPUs made $made of $files files"
    exit 1
  fi
  tail -n 1 "$work/time" >>"$work/$c-$way.times"
}

ways=(one-call one-worker-calls four-calls)
for c in "${cpu_list[@]}"; do
  for ((r = 1; r <= rounds; r++)); do
    for way in "${ways[@]}"; do
      say "$c CPUs round $r: $way"
      run_way "$way" "$c"
    done
  done
done

{
  printf '| CPUs | way | processes x workers | wall s (median of %s) | CPU s | CPU %% | load | wall / one call |\n' "$rounds"
  printf '|---|---|---|---|---|---|---|---|\n'
  for c in "${cpu_list[@]}"; do
    base=$(awk '{ print $1 }' "$work/$c-one-call.times" | median)
    for way in "${ways[@]}"; do
      t=$work/$c-$way.times
      wall=$(awk '{ print $1 }' "$t" | median)
      cpu_s=$(awk '{ print $2 + $3 }' "$t" | median)
      cpu=$(awk -v c="$c" '{ u += $2 + $3; w += $1 } END { printf "%.0f", u / w / c * 100 }' "$t")
      load=$(median <"$work/$c-$way.load")
      case "$way" in
        one-call) shape="1 x $c" ;;
        one-worker-calls) shape="$c x 1" ;;
        four-calls) shape="4 x $((c > 3 ? c / 4 : 1))" ;;
      esac
      printf '| %s | %s | %s | %.2f | %.1f | %s | %s | %.2f |\n' "$c" "$way" "$shape" "$wall" "$cpu_s" "$cpu" "$load" \
        "$(awk -v a="$wall" -v b="$base" 'BEGIN { print a / b }')"
    done
  done
} >"$work/table.md"
mkdir -p "$root/bench/results"
{
  printf '# Processes %s\n\n- %s JPEGs (corpus scaled to 2400 px) to WebP q80, %s rounds, the ways taking turns; %s CPUs online; load average at the end: %s\n- %s\n\n' \
    "$stamp" "$files" "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$cli"
  cat "$work/table.md"
} | tee "$root/bench/results/processes-$stamp.md"
