#!/usr/bin/env bash
# The floor of each batch job: what the libraries' own stages cost at ours' settings, and from that
# the least wall time a case can take. Each file's stages are timed by ketro_floor
# (bench/batch/floor_main.cpp), which links the libraries directly and runs every stage on one
# thread from memory, in CPU seconds (the median of the rounds after a first run, its heap on
# transparent huge pages as ours' large buffers are; the first runs' total, on fresh memory, is
# printed beside it but left out of the floor):
#   J1 JPEG -> JPEG q85, long edge 2048   decode (full size: the decoded picture stays at least twice
#                                         the box, so no DCT scaling), resize, encode (4:2:0,
#                                         optimised tables)
#   J2 JPEG -> WebP q80                   decode, encode (ours' configuration and ARGB import)
#   J4 JPEG -> JPEG XL lossless           recompress (effort 7, container, JPEG metadata kept)
#   J6 16-bit TIFF -> sRGB JPEG q90       read (scanlines), transform set-up, transform (LittleCMS,
#                                         16-bit RGB to 8-bit sRGB, perceptual, no cache), encode
# Serial stages run on one thread in their library (libjpeg's decode and encode, libtiff's read,
# libwebp's encode, the transform's set-up); the others (resize, colour transform, libjxl's groups)
# can be spread over threads. J1's resize is the lower of two measurements: ketro_floor's plain
# separable Lanczos-3 and vips resize --kernel lanczos3 on one thread less vips avg over the same
# input (vips's start and its read of the picture).
# With C the CPUs of a case, the floor is
#   serial    (one file per call)  the sum over the files of (serial stages + parallel stages / C)
#   one call  (all files at once)  max(all stages of all files / C, the largest file's serial stages)
# an ideal lower bound: it leaves out everything beyond the libraries' work (start-up, EXIF
# orientation, metadata, writing the file, first touch of fresh memory), and a program that overlaps
# one file's serial stages on different threads (decoding while encoding) can go below the serial
# mode's figure, never below all stages / C.
# With --tools, the earlier estimate too: each stage run alone by the library's own command-line
# tool on one thread (djpeg, vips resize, cjpeg, cwebp, cjxl, tiffinfo, tificc), total / C. A tool
# may do more than ours asks of its library, so that estimate is from above.
#
# Prints a Markdown table, or with --raw lines for run-peers.sh:
#   stages JOB STAGE=SECONDS... serial=SECONDS total=SECONDS first-run=SECONDS
#   floor JOB CPUS SERIAL_MODE_SECONDS ONE_CALL_SECONDS
#   tools JOB TOTAL_SECONDS                              (with --tools)
# Usage: bench/batch/run-floor.sh [-n ROUNDS] [-j J1,J2,J4,J6] [--cpus 2,8] [--jpegs N] [--tiffs N]
#                                 [--raw] [--tools]
#   -n ROUNDS  rounds per stage (default 3), -j JOBS (default J1,J2,J4,J6), --cpus the CPU counts
#   of the cases (default 2 and every CPU this process may use), --jpegs/--tiffs as in run-peers.sh
#   (defaults 8 and 4: the same files).
# Environment: KETRO_FLOOR (default build-release/bench/batch/ketro_floor, made by
#   cmake --preset release -DKETRO_BUILD_BENCH=ON && cmake --build --preset release --target
#   ketro_floor), KETRO_CORPUS (default bench/corpus, made by make-corpus.sh when missing),
#   BENCH_NO_INSTALL=1 (never apt-get).
# Needs: libjpeg-turbo-progs (djpeg, cjpeg), libvips-tools, and for --tools webp, libjxl-tools,
#   libtiff-tools, liblcms2-utils (tificc), time; all in scripts/install-deps.sh.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

floor_bin=${KETRO_FLOOR:-$root/build-release/bench/batch/ketro_floor}
corpus=${KETRO_CORPUS:-$root/bench/corpus}
rounds=3
jobs_wanted=J1,J2,J4,J6
cpus_wanted=
jpeg_count=8
tiff_count=4
raw=0
tools=0
while (($# > 0)); do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    -j) jobs_wanted=$2; shift 2 ;;
    --cpus) cpus_wanted=$2; shift 2 ;;
    --jpegs) jpeg_count=$2; shift 2 ;;
    --tiffs) tiff_count=$2; shift 2 ;;
    --raw) raw=1; shift ;;
    --tools) tools=1; shift ;;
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
if [ -z "$cpus_wanted" ]; then
  cpus_wanted="2,$(nproc)"
fi
IFS=, read -r -a job_list <<<"$jobs_wanted"
IFS=, read -r -a cpu_list <<<"$cpus_wanted"
for job in "${job_list[@]}"; do
  case "$job" in
    J1 | J2 | J4 | J6) ;;
    *) say "unknown job: $job (J1, J2, J4 or J6)"; exit 2 ;;
  esac
done

tool_list=(djpeg vips vipsheader /usr/bin/time)
ensure_pairs=(djpeg:libjpeg-turbo-progs vips:libvips-tools vipsheader:libvips-tools /usr/bin/time:time)
if [ "$tools" = 1 ]; then
  tool_list+=(cjpeg cwebp cjxl tiffinfo tificc)
  ensure_pairs+=(cjpeg:libjpeg-turbo-progs cwebp:webp cjxl:libjxl-tools tiffinfo:libtiff-tools
    tificc:liblcms2-utils)
fi
ensure_packages "${ensure_pairs[@]}" || true
for tool in "${tool_list[@]}"; do
  if ! have_tool "$tool"; then
    say "required tool missing: $tool (scripts/install-deps.sh installs it)"
    exit 1
  fi
done
if [ ! -x "$floor_bin" ]; then
  say "not built: $floor_bin"
  exit 1
fi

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

# J1's resize by vips on one thread, less vips's start and read of the same picture: CPU seconds.
vips_resize_seconds() { # jpeg
  local f=$1 w h d scale
  w=$(vipsheader -f width "$f") h=$(vipsheader -f height "$f")
  d=$(dct_denominator "$w" "$h" 2048 1365)
  djpeg -scale "1/$d" -outfile "$work/full.ppm" "$f"
  vips copy "$work/full.ppm" "$work/full.v"
  scale=$(awk -v w="$w" -v h="$h" -v d="$d" 'BEGIN {
    l = (w > h ? w : h) / d; s = (w > h ? h : w) / d; a = 2048 / l; b = 1365 / s
    printf "%.6f", (a < b ? a : b) }')
  awk -v a="$(cpu_seconds vips --vips-concurrency=1 resize "$work/full.v" "$work/small.v" "$scale" \
    --kernel lanczos3)" -v b="$(cpu_seconds vips --vips-concurrency=1 avg "$work/full.v")" \
    'BEGIN { d = a - b; print (d > 0 ? d : 0) }'
}

# Times every file of JOB with ketro_floor. Sets stage_sum (CPU seconds per stage over the files),
# stage_order, first_run (the first runs' seconds over every stage and file), and per file its
# serial and parallel seconds in file_serial and file_parallel.
floor_job() { # job
  local job=$1 f stage seconds kind vips_resize
  local -a files
  stage_sum=() stage_order=() file_serial=() file_parallel=() first_run=0
  if [ "$job" = J6 ]; then files=("${tiffs[@]}"); else files=("${jpegs[@]}"); fi
  for f in "${files[@]}"; do
    local serial=0 parallel=0
    # Its heap on transparent huge pages, as ours advises for its large buffers.
    GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$floor_bin" -n "$rounds" "$job" "$f" >"$work/stages" || {
      say "failed: $floor_bin $job $f"
      exit 1
    }
    while read -r stage seconds kind first; do
      [[ $stage == '#'* ]] && continue
      first_run=$(awk -v a="$first_run" -v b="$first" 'BEGIN { print a + b }')
      if [ "$job:$stage" = J1:resize ]; then
        vips_resize=$(vips_resize_seconds "$f")
        seconds=$(awk -v a="$seconds" -v b="$vips_resize" 'BEGIN { print (b < a ? b : a) }')
      fi
      [ -n "${stage_sum[$stage]:-}" ] || stage_order+=("$stage")
      add "$stage" "$seconds"
      if [ "$kind" = serial ]; then
        serial=$(awk -v a="$serial" -v b="$seconds" 'BEGIN { print a + b }')
      else
        parallel=$(awk -v a="$parallel" -v b="$seconds" 'BEGIN { print a + b }')
      fi
    done <"$work/stages"
    file_serial+=("$serial")
    file_parallel+=("$parallel")
  done
}

# The floors of the files measured last on CPUS: "SERIAL_MODE ONE_CALL" seconds.
floors_on() { # cpus
  paste -d' ' <(printf '%s\n' "${file_serial[@]}") <(printf '%s\n' "${file_parallel[@]}") |
    awk -v c="$1" '{ serial_mode += $1 + $2 / c; total += $1 + $2; if ($1 > largest) largest = $1 }
      END { one = total / c; if (largest > one) one = largest; printf "%.4f %.4f\n", serial_mode, one }'
}

tools_job() { # job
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
        add encode "$(cpu_seconds cjxl "$work/in.jpg" "$work/out.jxl" --lossless_jpeg=1 -e 7 \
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

tools_stages_of() {
  case "$1" in
    J1) echo decode resize encode ;;
    J2) echo decode encode ;;
    J4) echo encode ;;
    J6) echo read transform encode ;;
  esac
}

raw_lines=() table_lines=()
for job in "${job_list[@]}"; do
  say "floor: $job"
  floor_job "$job"
  total=0 serial_total=0 parts=''
  for stage in "${stage_order[@]}"; do
    total=$(awk -v a="$total" -v b="${stage_sum[$stage]}" 'BEGIN { print a + b }')
    parts="$parts $stage=${stage_sum[$stage]}"
  done
  serial_total=$(printf '%s\n' "${file_serial[@]}" | awk '{ s += $1 } END { print s }')
  raw_lines+=("stages $job${parts} serial=$serial_total total=$total first-run=$first_run")
  row=$(printf '| %s | %s | %s | %.2f | %.2f | %.2f |' "$job" "${#file_serial[@]}" "${parts# }" "$serial_total" \
    "$total" "$first_run")
  for c in "${cpu_list[@]}"; do
    read -r serial_mode one_call <<<"$(floors_on "$c")"
    raw_lines+=("floor $job $c $serial_mode $one_call")
    row="$row $(printf '%.3f s | %.3f s |' "$serial_mode" "$one_call")"
  done
  if [ "$tools" = 1 ]; then
    say "floor by the tools: $job"
    tools_job "$job"
    tools_total=0 tools_parts=''
    for stage in $(tools_stages_of "$job"); do
      tools_total=$(awk -v a="$tools_total" -v b="${stage_sum[$stage]}" 'BEGIN { print a + b }')
      tools_parts="$tools_parts $stage=${stage_sum[$stage]}"
    done
    raw_lines+=("tools $job $tools_total")
    row="$row ${tools_parts# } |"
    for c in "${cpu_list[@]}"; do
      row="$row $(awk -v t="$tools_total" -v c="$c" 'BEGIN { printf "%.3f s", t / c }') |"
    done
  fi
  table_lines+=("$row")
done

if [ "$raw" = 1 ]; then
  printf '%s\n' "${raw_lines[@]}"
  exit 0
fi
printf '| job | files | stages (CPU s, all files) | serial stages CPU s | total CPU s | first runs CPU s |'
for c in "${cpu_list[@]}"; do printf ' floor on %s CPUs, serial | floor on %s CPUs, one call |' "$c" "$c"; done
if [ "$tools" = 1 ]; then
  printf ' by the tools (CPU s) |'
  for c in "${cpu_list[@]}"; do printf ' tools / %s CPUs |' "$c"; done
fi
printf '\n|---|---|---|---|---|---|'
for c in "${cpu_list[@]}"; do printf -- '---|---|'; done
if [ "$tools" = 1 ]; then
  printf -- '---|'
  for c in "${cpu_list[@]}"; do printf -- '---|'; done
fi
printf '\n'
printf '%s\n' "${table_lines[@]}"
printf '\nSerial stages: %s. J1 resize: the lower of ketro_floor'"'"'s plain Lanczos-3 and vips on one thread.\n' \
  "libjpeg decode and encode, libtiff read, libwebp encode, the colour transform's set-up"
printf 'First runs: each stage'"'"'s first run, on fresh memory (not in the floor).\n'
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
