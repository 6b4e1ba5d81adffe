#!/usr/bin/env bash
# Batch benchmark: runs jobs J1-J6 over the corpus with ketroconvert-cli and with the peer tools
# at matched settings, each in two modes:
#   serial    one file at a time (a loop of single-file calls, ours and peers alike)
#   parallel  all files at once (ours: one call over all files; peers: one process per file,
#             P at a time through xargs -P)
# and prints per job and mode: median wall time, MP/s (source megapixels / seconds), CPU utilisation
# (user + system time / wall time / CPUs, so that idle cores show), the 1-minute load average when
# the case started, peak RSS, total output bytes and the ratios ours/peer, as a Markdown table on standard output and in
# bench/results/<date>.md (git-ignored).
#
# Usage: bench/batch/run-bench.sh [-n REPEATS] [-p PARALLEL] [-j J1,J2,...] [--peers-only]
#   -n REPEATS    timed runs per case, median quoted (default 3, env BENCH_REPEATS)
#   -p PARALLEL   processes at a time for the peers' parallel mode (default nproc, env BENCH_PARALLEL)
#   -j JOBS       jobs to run, comma-separated (default all, env BENCH_JOBS)
#   --peers-only  skip ketroconvert-cli even when it is built
# Environment: KETRO_CLI (default build-release/src/cli/ketroconvert-cli, built with
#   cmake --preset release && cmake --build --preset release), KETRO_CORPUS (default bench/corpus),
#   BENCH_AVIF_QUALITY (J3 quality, default 85), BENCH_KEEP_OUTPUT=1 (keep the converted files),
#   BENCH_NO_INSTALL=1 (never call apt-get).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/batch/lib.sh
. "$here/lib.sh"

cli=${KETRO_CLI:-$root/build-release/src/cli/ketroconvert-cli}
corpus=${KETRO_CORPUS:-$root/bench/corpus}
repeats=${BENCH_REPEATS:-3}
parallel=${BENCH_PARALLEL:-$(nproc)}
jobs_wanted=${BENCH_JOBS:-J1,J2,J3,J4,J5,J6}
avif_quality=${BENCH_AVIF_QUALITY:-85}
peers_only=0

while (($# > 0)); do
  case "$1" in
    -n) repeats=$2; shift 2 ;;
    -p) parallel=$2; shift 2 ;;
    -j) jobs_wanted=$2; shift 2 ;;
    --peers-only) peers_only=1; shift ;;
    -h | --help)
      sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      say "unknown argument: $1"
      exit 2
      ;;
  esac
done
case "$repeats$parallel" in
  *[!0-9]*) say "-n and -p take whole numbers"; exit 2 ;;
esac
jobs_wanted=" ${jobs_wanted//,/ } "

# Tools. The timing and reporting tools are required; a missing peer only drops its rows.
ensure_packages hyperfine:hyperfine /usr/bin/time:time jq:jq vips:libvips-tools \
  vipsheader:libvips-tools vipsthumbnail:libvips-tools cwebp:webp avifenc:libavif-bin \
  heif-enc:libheif-examples cjxl:libjxl-tools convert:imagemagick || true
for tool in hyperfine /usr/bin/time jq vipsheader; do
  if ! have_tool "$tool"; then
    say "required tool missing: $tool"
    exit 1
  fi
done
magick=
for candidate in magick /usr/bin/convert convert; do
  if have_tool "$candidate"; then
    magick=$(command -v "$candidate")
    break
  fi
done

"$here/make-corpus.sh"
mapfile -t jpegs < <(find "$corpus/jpeg" -name '*.jpg' | sort)
mapfile -t tiffs < <(find "$corpus/tiff16" -name '*.tif' | sort)

ours=1
ours_note="ours: $cli"
if [ "$peers_only" = 1 ]; then
  ours=0
  ours_note="ours: skipped (--peers-only)"
elif [ ! -x "$cli" ]; then
  ours=0
  ours_note="ours: not built ($cli)"
fi
say "$ours_note"

stamp=$(date +%Y-%m-%d-%H%M%S)
results_dir=$root/bench/results
report=$results_dir/$stamp.md
work=$results_dir/work-$stamp
mkdir -p "$work"
cleanup() {
  if [ "${BENCH_KEEP_OUTPUT:-0}" != 1 ]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Source pixels of the given files.
pixels_of() {
  local f total=0
  for f in "$@"; do
    total=$((total + $(vipsheader -f width "$f" 2>/dev/null) * $(vipsheader -f height "$f" 2>/dev/null)))
  done
  printf '%s' "$total"
}

# libavif quantizer (0-63) for a 0-100 quality, as the AVIF writer maps it.
avif_quantizer=$(((100 - avif_quality) * 63 + 50))
avif_quantizer=$((avif_quantizer / 100))

# Peers per job.
job_peers() {
  case "$1" in
    J1) echo vipsthumbnail ;;
    J2) echo cwebp ;;
    J3) echo avifenc heif-enc vips ;;
    J4) echo cjxl ;;
    J5) echo vips vips-filter-all imagemagick ;;
    J6) echo vips ;;
  esac
}

job_title() {
  case "$1" in
    J1) echo "J1 JPEG -> JPEG q85, long edge 2048 (Lanczos 3)" ;;
    J2) echo "J2 JPEG -> WebP q80" ;;
    J3) echo "J3 JPEG -> AVIF (libaom, speed 10, 4:2:0, quality $avif_quality = quantizer $avif_quantizer)" ;;
    J4) echo "J4 JPEG -> JPEG XL lossless recompression" ;;
    J5) echo "J5 JPEG -> PNG 8-bit" ;;
    J6) echo "J6 16-bit TIFF (ProPhoto/Adobe RGB) -> sRGB JPEG q90" ;;
  esac
}

peer_binary() {
  case "$1" in
    vips-filter-all) echo vips ;;
    imagemagick) echo "${magick:-convert}" ;;
    *) echo "$1" ;;
  esac
}

# Runs one case with hyperfine and sets: r_wall (median seconds or empty), r_cpu (mean user + system
# seconds / mean wall seconds / CPUs), r_load (1-minute load average at the start), r_rss_kb,
# r_rss_max_kb, r_bytes, r_files, r_status.
run_case() { # job tool mode inputs...
  local job=$1 tool=$2 mode=$3
  shift 3
  local dir=$work/$job-$tool-$mode
  local out=$dir/out rss=$dir/rss log=$dir/log
  mkdir -p "$dir"
  : >"$dir/cmds"
  if [ "$tool" = ours ] && [ "$mode" = parallel ]; then
    # shellcheck disable=SC2046 # the options are pre-quoted words
    printf '%s >>%q 2>&1\n' "$(q /usr/bin/time -f %M -o "$rss/all" "$cli") $(ours_options "$job") $(q --output "$out" "$@")" \
      "$log" >"$dir/run.sh"
  else
    local i=0 f
    for f in "$@"; do
      i=$((i + 1))
      if [ "$tool" = ours ]; then
        printf '%s %s %s >>%q 2>&1\n' "$(q /usr/bin/time -f %M -o "$rss/$i" "$cli")" "$(ours_options "$job")" \
          "$(q --output "$out" "$f")" "$log" >>"$dir/cmds"
      else
        printf '%s %s >>%q 2>&1\n' "$(q /usr/bin/time -f %M -o "$rss/$i")" "$(peer_command "$job" "$tool" "$f" "$out")" \
          "$log" >>"$dir/cmds"
      fi
    done
    local p=1
    [ "$mode" = parallel ] && p=$parallel
    printf 'xargs -d %q -n 1 -P %s bash -c <%q\n' $'\n' "$p" "$dir/cmds" >"$dir/run.sh"
  fi
  printf 'rm -rf %q %q && mkdir -p %q %q\n' "$out" "$rss" "$out" "$rss" >"$dir/prep.sh"

  cat "$@" >/dev/null # warm the page cache so every case starts alike
  r_load=$(cut -d' ' -f1 /proc/loadavg)
  r_status=ok
  if ! hyperfine -N --runs "$repeats" --style none --prepare "bash $(q "$dir/prep.sh")" \
    --export-json "$dir/hyperfine.json" "bash $(q "$dir/run.sh")" >"$dir/hyperfine.out" 2>&1; then
    r_status=failed
    say "  $job $tool $mode failed; last lines of $log:"
    tail -n 5 "$log" >&2 2>/dev/null || true
  fi
  r_wall=
  r_cpu=
  if [ "$r_status" = ok ]; then
    r_wall=$(jq -r '.results[0].median' "$dir/hyperfine.json")
    # hyperfine's user and system times are those of the command and every process it waited for.
    r_cpu=$(jq -r --argjson cpus "$(nproc)" \
      '.results[0] | (.user + .system) / .mean / $cpus * 100 | floor' "$dir/hyperfine.json")
  fi
  # Peak RSS of each process of the last run, in KiB (the last line of each time(1) report).
  local values
  values=$(for f in "$rss"/*; do [ -f "$f" ] && tail -n 1 "$f"; done | grep -E '^[0-9]+$' | sort -rn || true)
  r_rss_max_kb=$(printf '%s\n' "$values" | head -n 1)
  if [ "$mode" = parallel ]; then
    # Upper bound of the concurrent total: the sum of the P largest per-process peaks.
    r_rss_kb=$(printf '%s\n' "$values" | head -n "$parallel" | awk '{ s += $1 } END { print s + 0 }')
  else
    r_rss_kb=$r_rss_max_kb
  fi
  r_files=$(find "$out" -type f 2>/dev/null | wc -l)
  r_bytes=$(find "$out" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
}

ratio() { # ours peer -> "0.93x" or "-"
  if [ -z "$1" ] || [ -z "$2" ] || [ "$2" = 0 ]; then
    printf -- '-'
  else
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'
  fi
}

table=$work/table.md
{
  printf '| job | mode | tool | wall s (median) | MP/s | CPU %% | load | peak RSS MiB | output bytes | bits/src px | time ours/peer | RSS ours/peer | bytes ours/peer |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
} >"$table"

notes=$work/notes.md
: >"$notes"

for job in J1 J2 J3 J4 J5 J6; do
  case "$jobs_wanted" in
    *" $job "*) ;;
    *) continue ;;
  esac
  if [ "$job" = J6 ]; then
    inputs=("${tiffs[@]}")
  else
    inputs=("${jpegs[@]}")
  fi
  px=$(pixels_of "${inputs[@]}")
  mp=$(awk -v p="$px" 'BEGIN { printf "%.1f", p / 1e6 }')
  printf -- '- %s: %s files, %s MP\n' "$(job_title "$job")" "${#inputs[@]}" "$mp" >>"$notes"
  for mode in serial parallel; do
    o_wall='' o_rss='' o_bytes=''
    tools=()
    [ "$ours" = 1 ] && tools+=(ours)
    read -r -a peers <<<"$(job_peers "$job")"
    tools+=("${peers[@]}")
    for tool in "${tools[@]}"; do
      if [ "$tool" != ours ] && ! have_tool "$(peer_binary "$tool")"; then
        printf '| %s | %s | %s | not installed | | | | | | | | | |\n' "$job" "$mode" "$tool" >>"$table"
        continue
      fi
      say "$job $mode $tool ..."
      run_case "$job" "$tool" "$mode" "${inputs[@]}"
      if [ "$tool" != ours ] && [ "$mode" = serial ]; then
        # shellcheck disable=SC2016 # literal backquotes of Markdown code
        printf -- '  - %s %s: `%s`\n' "$job" "$tool" "$(peer_command "$job" "$tool" "in.${inputs[0]##*.}" out | sed -e 's/ *$//' -e 's/\\\([]=,[]\)/\1/g')" >>"$notes"
      fi
      if [ "$r_status" != ok ]; then
        printf '| %s | %s | %s | failed | | | | | | | | | |\n' "$job" "$mode" "$tool" >>"$table"
        continue
      fi
      wall=$(awk -v s="$r_wall" 'BEGIN { printf "%.2f", s }')
      mps=$(awk -v p="$px" -v s="$r_wall" 'BEGIN { printf "%.1f", p / 1e6 / s }')
      rss=$(awk -v k="$r_rss_kb" 'BEGIN { printf "%.0f", k / 1024 }')
      if [ "$mode" = parallel ] && [ "$tool" != ours ]; then
        rss="$rss (max $(awk -v k="$r_rss_max_kb" 'BEGIN { printf "%.0f", k / 1024 }'))"
      fi
      bpp=$(awk -v b="$r_bytes" -v p="$px" 'BEGIN { printf "%.2f", b * 8 / p }')
      bytes=$r_bytes
      if [ "$r_files" != "${#inputs[@]}" ]; then
        bytes="$bytes ($r_files of ${#inputs[@]} files)"
      fi
      if [ "$tool" = ours ]; then
        o_wall=$r_wall o_rss=$r_rss_kb o_bytes=$r_bytes
        printf '| %s | %s | **ours** | %s | %s | %s | %s | %s | %s | %s | | | |\n' "$job" "$mode" "$wall" "$mps" \
          "$r_cpu" "$r_load" "$rss" "$bytes" "$bpp" >>"$table"
      else
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$job" "$mode" "$tool" "$wall" \
          "$mps" "$r_cpu" "$r_load" "$rss" "$bytes" "$bpp" "$(ratio "$o_wall" "$r_wall")" "$(ratio "$o_rss" "$r_rss_kb")" \
          "$(ratio "$o_bytes" "$r_bytes")" >>"$table"
      fi
    done
  done
done

version_of() { # tool -> first line of its version text
  case "$1" in
    vips) vips --version 2>/dev/null | head -n 1 ;;
    cwebp) printf 'cwebp %s' "$(cwebp -version 2>/dev/null | head -n 1)" ;;
    avifenc) avifenc --version 2>/dev/null | grep -m 1 Version | awk '{ print "avifenc", $2 }' ;;
    heif-enc) heif-enc --help 2>&1 | grep -m 1 -o 'libheif version: [^ ]*' ;;
    cjxl) cjxl --version 2>/dev/null | head -n 1 ;;
    imagemagick) "${magick:-convert}" -version 2>/dev/null | head -n 1 ;;
    hyperfine) hyperfine --version 2>/dev/null | head -n 1 ;;
  esac
}

{
  printf '# Batch benchmark %s\n\n' "$stamp"
  printf -- '- machine: %s, %s CPUs usable (nproc), %s GiB RAM, load average at start %s\n' \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" \
    "$(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf -- '- %s\n' "$ours_note"
  printf -- '- repeats per case: %s (median quoted); peers parallel mode: xargs -P%s, one process per file\n' \
    "$repeats" "$parallel"
  printf -- '- corpus: %s JPEGs, %s 16-bit TIFFs (%s)\n' "${#jpegs[@]}" "${#tiffs[@]}" \
    "sha256 of SHA256SUMS $(sha256sum "$corpus/SHA256SUMS" | cut -c1-12)"
  printf -- '- tools:'
  for tool in vips cwebp avifenc heif-enc cjxl imagemagick hyperfine; do
    printf ' %s;' "$(version_of "$tool" | tr -d '\n')"
  done
  printf '\n\nJobs and peer commands:\n\n'
  cat "$notes"
  printf '\nPeak RSS: serial = the largest single process; parallel = ours: the one process; peers: the sum\n'
  printf 'of the %s largest per-process peaks (an upper bound of what runs at once), largest single process\n' "$parallel"
  printf 'in brackets. CPU %% = (user + system) / wall / %s CPUs, means over the runs: 100 means every\n' "$(nproc)"
  printf 'core busy for the whole run. load = 1-minute load average when the case started (other work on\n'
  printf 'the machine shows there). Ratios are ours/peer for the same job and mode (below 1.00x: ours is faster,\n'
  printf 'smaller or lighter). bits/src px = output bits per source pixel.\n\n'
  cat "$table"
} >"$work/report.md"

mkdir -p "$results_dir"
cp "$work/report.md" "$report"
cat "$report"
say "report written to $report"
