#!/usr/bin/env bash
# The floor of each batch job: the CPU time of the libraries' own stages at ours' settings, each
# stage run alone by the library's own tool, one thread, from memory (the inputs and intermediates
# sit in /dev/shm, made before the clock starts):
#   J1 JPEG -> JPEG q85, long edge 2048   decode   djpeg at ours' DCT scale (the largest of 1/8, 1/4,
#                                                  1/2 that keeps twice the 2048 x 1365 box, else 1/1)
#                                         resize   vips resize, Lanczos 3, to the box (one thread),
#                                                  less vips avg over the same input (vips's start
#                                                  and its read of the picture)
#                                         encode   cjpeg -quality 85 -optimize (4:2:0)
#   J2 JPEG -> WebP q80                   decode   djpeg
#                                         encode   cwebp, ours' settings, without -mt
#   J4 JPEG -> JPEG XL lossless           encode   cjxl --lossless_jpeg=1 -e 5 (the JPEG's own
#                                                  coefficients, as ours stores them), one thread
#   J6 16-bit TIFF -> sRGB JPEG q90       read     tiffinfo -D (libtiff reads every strip)
#                                         transform  tificc -w8 from the embedded profile to sRGB,
#                                                  less the read (lcms2, its default precalculated
#                                                  transform; tificc's own 8-bit TIFF write stays in)
#                                         encode   cjpeg -quality 90 -optimize (4:2:0)
# Each stage's time is user + system seconds summed over the job's files (the median of the rounds);
# CPU time, not wall time, so that other load on the machine inflates it little. The floor of a
# case is that total divided by the CPUs a file can use: a run can be no faster than the libraries'
# work spread perfectly over the CPUs, so "floor 2" and "floor N" are ideal lower bounds, not
# targets that every stage can reach (a JPEG's entropy decode and encode are serial in libjpeg).
# Ours' own work beyond these stages (EXIF orientation, metadata, the file's writing) is not in it.
# A tool may do more than ours asks of its library (its own input reading and conversions, its
# defaults for what ours leaves unset): where ours' CPU time comes out below a job's floor, that
# floor is an estimate from above, not a bound.
#
# Prints a Markdown table, or with --raw one line per job for run-peers.sh:
#   JOB TOTAL STAGE=SECONDS...
# Usage: bench/batch/run-floor.sh [-n ROUNDS] [-j J1,J2,J4,J6] [--cpus 2,8] [--jpegs N] [--tiffs N]
#                                 [--raw]
#   -n ROUNDS  rounds per stage (default 3), -j JOBS (default J1,J2,J4,J6), --cpus the CPU counts
#   to divide by (default 2 and every CPU this process may use), --jpegs/--tiffs as in run-peers.sh
#   (defaults 8 and 4: the same files).
# Environment: KETRO_CORPUS (default bench/corpus, made by make-corpus.sh when missing),
#   BENCH_NO_INSTALL=1 (never apt-get).
# Needs: libjpeg-turbo-progs (djpeg, cjpeg), libvips-tools, webp, libjxl-tools, libtiff-tools,
#   liblcms2-utils (tificc), time; all in scripts/install-deps.sh.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

corpus=${KETRO_CORPUS:-$root/bench/corpus}
rounds=3
jobs_wanted=J1,J2,J4,J6
cpus_wanted=
jpeg_count=8
tiff_count=4
raw=0
while (($# > 0)); do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    -j) jobs_wanted=$2; shift 2 ;;
    --cpus) cpus_wanted=$2; shift 2 ;;
    --jpegs) jpeg_count=$2; shift 2 ;;
    --tiffs) tiff_count=$2; shift 2 ;;
    --raw) raw=1; shift ;;
    -h | --help)
      sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'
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
if [ -z "$cpus_wanted" ]; then
  cpus_wanted="2,$(nproc)"
fi

ensure_packages djpeg:libjpeg-turbo-progs cjpeg:libjpeg-turbo-progs vips:libvips-tools \
  vipsheader:libvips-tools cwebp:webp cjxl:libjxl-tools tiffinfo:libtiff-tools tificc:liblcms2-utils \
  /usr/bin/time:time || true
for tool in djpeg cjpeg vips vipsheader cwebp cjxl tiffinfo tificc /usr/bin/time; do
  if ! have_tool "$tool"; then
    say "required tool missing: $tool (scripts/install-deps.sh installs it)"
    exit 1
  fi
done

"$here/make-corpus.sh" >&2
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort | head -n "$jpeg_count")
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort | head -n "$tiff_count")

work=$(mktemp -d /dev/shm/ketro-floor.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a command RUNS times and prints the median of its user + system seconds.
cpu_seconds() {
  local r
  for ((r = 0; r < rounds; r++)); do
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
      say "failed: $*"
      cat "$work/err" >&2
      exit 1
    }
    awk '{ print $1 + $2 }' "$work/time"
  done | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# The DCT scale denominator ours decodes a JPEG at for a box of LONG x SHORT (see the JPEG decoder).
dct_denominator() { # width height long short
  local longer=$(($1 > $2 ? $1 : $2)) shorter=$(($1 > $2 ? $2 : $1)) d
  for d in 8 4 2; do
    if (((longer + d - 1) / d >= 2 * $3 && (shorter + d - 1) / d >= 2 * $4)); then
      echo "$d"
      return
    fi
  done
  echo 1
}

declare -A stage_sum
add() { # stage seconds
  if [ -z "$2" ]; then
    say "no time measured for $1"
    exit 1
  fi
  stage_sum[$1]=$(awk -v a="${stage_sum[$1]:-0}" -v b="$2" 'BEGIN { print a + b }')
}

floor_job() { # job
  local job=$1 f i=0 w h d scale
  stage_sum=()
  case "$job" in
    J1)
      for f in "${jpegs[@]}"; do
        i=$((i + 1))
        w=$(vipsheader -f width "$f") h=$(vipsheader -f height "$f")
        d=$(dct_denominator "$w" "$h" 2048 1365)
        cp "$f" "$work/in.jpg"
        add decode "$(cpu_seconds djpeg -scale "1/$d" -outfile /dev/null "$work/in.jpg")"
        djpeg -scale "1/$d" -outfile "$work/full.ppm" "$work/in.jpg"
        vips copy "$work/full.ppm" "$work/full.v"
        scale=$(awk -v w="$w" -v h="$h" -v d="$d" 'BEGIN {
          l = (w > h ? w : h) / d; s = (w > h ? h : w) / d; a = 2048 / l; b = 1365 / s
          printf "%.6f", (a < b ? a : b) }')
        # vips's start and its reading of the input (vips avg: a sum over the same pixels) are not the
        # resize's work.
        add resize "$(awk -v a="$(cpu_seconds vips --vips-concurrency=1 resize "$work/full.v" "$work/small.v" \
          "$scale" --kernel lanczos3)" -v b="$(cpu_seconds vips --vips-concurrency=1 avg "$work/full.v")" \
          'BEGIN { d = a - b; print (d > 0 ? d : 0) }')"
        vips copy "$work/small.v" "$work/small.ppm"
        add encode "$(cpu_seconds cjpeg -quality 85 -optimize -outfile /dev/null "$work/small.ppm")"
      done
      ;;
    J2)
      for f in "${jpegs[@]}"; do
        cp "$f" "$work/in.jpg"
        add decode "$(cpu_seconds djpeg -outfile /dev/null "$work/in.jpg")"
        djpeg -outfile "$work/full.ppm" "$work/in.jpg"
        add encode "$(cpu_seconds cwebp -quiet -preset photo -q 80 -m 2 -segments 4 -sns 0 -f 0 -pass 1 \
          -partition_limit 100 -low_memory "$work/full.ppm" -o /dev/null)"
      done
      ;;
    J4)
      for f in "${jpegs[@]}"; do
        cp "$f" "$work/in.jpg"
        add encode "$(cpu_seconds cjxl "$work/in.jpg" "$work/out.jxl" --lossless_jpeg=1 -e 5 \
          --num_threads=0 --quiet)"
      done
      ;;
    J6)
      local read
      for f in "${tiffs[@]}"; do
        cp "$f" "$work/in.tif"
        read=$(cpu_seconds tiffinfo -D "$work/in.tif")
        add read "$read"
        add transform "$(awk -v a="$(cpu_seconds tificc -w8 -t1 "$work/in.tif" "$work/srgb.tif")" -v r="$read" \
          'BEGIN { d = a - r; print (d > 0 ? d : 0) }')"
        vips copy "$work/srgb.tif" "$work/srgb.ppm"
        add encode "$(cpu_seconds cjpeg -quality 90 -optimize -outfile /dev/null "$work/srgb.ppm")"
      done
      ;;
  esac
}

stages_of() {
  case "$1" in
    J1) echo decode resize encode ;;
    J2) echo decode encode ;;
    J4) echo encode ;;
    J6) echo read transform encode ;;
  esac
}

IFS=, read -r -a job_list <<<"$jobs_wanted"
IFS=, read -r -a cpu_list <<<"$cpus_wanted"
lines=()
for job in "${job_list[@]}"; do
  case "$job" in
    J1 | J2 | J4 | J6) ;;
    *) say "unknown job: $job (J1, J2, J4 or J6)"; exit 2 ;;
  esac
  say "floor: $job"
  floor_job "$job"
  total=0 parts=''
  for stage in $(stages_of "$job"); do
    total=$(awk -v a="$total" -v b="${stage_sum[$stage]}" 'BEGIN { print a + b }')
    parts="$parts $stage=${stage_sum[$stage]}"
  done
  lines+=("$job $total$parts")
done

if [ "$raw" = 1 ]; then
  printf '%s\n' "${lines[@]}"
  exit 0
fi
printf '| job | files | stages (CPU s, all files) | total CPU s |'
for c in "${cpu_list[@]}"; do printf ' floor on %s CPUs |' "$c"; done
printf '\n|---|---|---|---|'
for c in "${cpu_list[@]}"; do printf -- '---|'; done
printf '\n'
for line in "${lines[@]}"; do
  read -r job total parts <<<"$line"
  files=${#jpegs[@]}
  [ "$job" = J6 ] && files=${#tiffs[@]}
  printf '| %s | %s | %s | %.2f |' "$job" "$files" "$parts" "$total"
  for c in "${cpu_list[@]}"; do printf ' %.3f s |' "$(awk -v t="$total" -v c="$c" 'BEGIN { print t / c }')"; done
  printf '\n'
done
printf '\nload average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
