#!/usr/bin/env bash
# Starts the desktop application under a virtual X server (1600x1000, 24-bit) and saves screenshots
# into the folder given as argument: the real application's empty window, then, through the same
# window code driven by a small program, a queued list, a finished batch (light and dark) and the
# window with its inspector (also with the watermark controls and the CMYK intent block, light and dark),
# the preset bar over a JPEG queue in dark and light palettes, the preset library and the preset
# editor (light and dark), two kinds of files queued (shot 32) and thirteen (at the default and
# minimum sizes, without and with the inspector; shots 30-31), the About, Help and Settings windows (each Settings tab), the output
# profile browser sheet (light, and dark with an error line), and the camera side (shots 26-29): a
# memory card's and a camera's banners, and the browser sheet over a camera on libgphoto2's
# directory driver (list and grid light, grid dark); the buttons whose focus frame a style sheet
# draws, each focused (shots 33-36, light and dark); last, the main window's layout cases into
# OUTPUT_FOLDER/layout.
# Usage: scripts/screenshots.sh OUTPUT_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:?usage: scripts/screenshots.sh OUTPUT_FOLDER}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

cmake --preset dev >/dev/null
cmake --build --preset dev -j4 --target ketroconvert ketro_ui_screenshots ui_tests >/dev/null

work="$(mktemp -d)"
trap 'kill "${app_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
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

# The real program, as a user starts it (no session bus here, so it runs on its own).
env -u DBUS_SESSION_BUS_ADDRESS build/src/app/ketroconvert &
app_pid=$!
sleep 3
import -window root "$out/00-app-screen.png"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=

# A queued list with the bundled samples and one damaged file, converted into a scratch folder.
printf 'not an image' >"$work/damaged-photo.jpg"
build/tests/ui/ketro_ui_screenshots "$out" "$work/converted" samples/*.jpg samples/*.png samples/*.tif \
  "$work/damaged-photo.jpg"

# The main window's layout cases (a new window, resolution on, the inspector with "Both" with and
# without a logo, a CMYK intent, all at once; each at the minimum and default sizes and with the
# settings column at its narrowest), photographed by the layout test as it checks them.
KETRO_LAYOUT_SHOTS="$out/layout" build/tests/ui/ui_tests --gtest_filter='MainWindowLayout.*' >/dev/null
ls "$out" "$out/layout"
