#!/usr/bin/env bash
# Walks the desktop application as a new user under a virtual X server (1600x1000, 24-bit) and saves
# a screenshot per step into the folder given as argument (30-49): the real program's first window,
# then, through the real windows driven by a small program, three JPEGs, WebP lossless, CMYK with an
# intent, an output folder, naming tokens, a resize, a conversion to "Done", Stop on a larger batch, a
# damaged file, Settings, About, Help and a second window; last, the real program asked a second time
# opens a second window in the first process. Checks the converted files with exiftool and identify.
# Usage: scripts/walk.sh OUTPUT_FOLDER
set -euo pipefail
# A session bus of the walk's own, so the program claims its name there and a second start forwards.
if [ -z "${KETRO_WALK_BUS:-}" ]; then
  KETRO_WALK_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
cd "$(dirname "$0")/.."
out="${1:?usage: scripts/walk.sh OUTPUT_FOLDER}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
repo="$(pwd)"

cmake --preset dev >/dev/null
cmake --build --preset dev -j3 --target ketroconvert ketroconvert-cli ketro_app_walk >/dev/null

work="$(mktemp -d)"
trap 'kill "${app_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# A new user: empty settings, data and cache folders.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

build/src/app/ketroconvert &
app_pid=$!
sleep 3
import -window root "$out/30-launch.png"
echo "saved 30-launch.png"

# The inputs: the two sample JPEGs and a third made from the sample PNG, a damaged file, and a larger
# batch of big JPEGs for Stop.
convert samples/fresh-flower.png -quality 90 "$work/fresh-flower.jpg"
printf 'not an image at all' >"$work/damaged-photo.jpg"
mkdir -p "$work/large"
convert samples/ladybird.jpg -resize 6000x3750 -quality 92 "$work/large/big-00.jpg"
for i in $(seq -w 1 23); do cp "$work/large/big-00.jpg" "$work/large/big-$i.jpg"; done

status=0
build/tests/app/ketro_app_walk "$out" "$work" "$repo/build/src/cli/ketroconvert-cli" \
  samples/ladybird.jpg samples/storm-orient6.jpg "$work/fresh-flower.jpg" "$work/damaged-photo.jpg" \
  "$work"/large/*.jpg || status=$?

# The real program started again: it hands over to the first process, which opens a second window.
count_windows() { xwininfo -root -children | grep -c '"Ketro Convert"' || true; }
before="$(count_windows)"
build/src/app/ketroconvert
sleep 2
after="$(count_windows)"
echo "main windows of the first process: $before before the second start, $after after"
[ "$after" -gt "$before" ] || { echo "WRONG: the second start opened no window"; status=1; }
kill -0 "$app_pid" || { echo "WRONG: the first process ended"; status=1; }
import -window root "$out/49-second-launch.png" 2>/dev/null || true
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=

echo "--- WebP lossless outputs"
for f in "$work"/out-webp/*; do
  printf '%s: ' "$(basename "$f")"
  webpinfo "$f" 2>/dev/null | grep -m1 -o 'Format: [A-Za-z]*' || echo "no webpinfo"
done
echo "--- CMYK JPEG outputs (name, size, colour space, profile, intent)"
for f in "$work"/out-cmyk/*; do
  identify -format '%f %wx%h %[colorspace] ' "$f"
  exiftool -s3 -ProfileDescription -RenderingIntent -ColorComponents "$f" | tr '\n' ' '
  echo
done
echo "--- leftovers in the output folders (none expected besides the outputs)"
find "$work"/out-* -name '.*' -print
exit "$status"
