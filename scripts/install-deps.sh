#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# "--package-build" installs only what building the Debian package needs (scripts/package.sh): the
# compiler, the libraries' development files and the packaging tools, none of the test and
# developer tools.
# Run as root (or through sudo). Does nothing when everything is present.
set -euo pipefail

only_package_build=false
case "${1:-}" in
  --package-build) only_package_build=true ;;
  "") ;;
  *)
    echo "usage: $0 [--package-build]" >&2
    exit 2
    ;;
esac

# What the release build and the Debian package need.
package_build=(
  # build tools
  cmake ninja-build pkg-config g++
  # codecs and colour
  libjpeg62-turbo-dev libpng-dev libtiff-dev libwebp-dev libheif-dev libavif-dev libaom-dev
  libjxl-dev libraw-dev liblcms2-dev libexiv2-dev zlib1g-dev libgif-dev libde265-dev libx265-dev
  libdav1d-dev libdeflate-dev
  # text drawing
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libicu-dev
  # data and platform
  nlohmann-json3-dev libsqlite3-dev libgphoto2-dev libudev-dev
  # Qt
  qt6-base-dev qt6-svg-dev libgl-dev
  # the application probes the X display before the toolkit opens it
  libxcb1-dev
  # the package: its hardening flags (dpkg-buildflags), its dependencies (dpkg-shlibdeps, and file,
  # with which CPack finds the programs and libraries to read)
  dpkg-dev file
)

# What development and the tests need besides.
development=(
  make git ca-certificates
  # the test builds link with lld (a sixth of the GNU linker's time)
  lld
  # clang with libFuzzer and the sanitizer runtimes (the asan and fuzz presets)
  clang-14 libclang-rt-14-dev
  # the formatting check of ./test.sh
  clang-format-14
  # fonts the tests draw text with
  fonts-dejavu-core fonts-liberation2
  # the shared MIME database, where the actions look up the types of WebP, AVIF and JPEG XL
  shared-mime-info
  # libgphoto2's port drivers: the camera tests reach the loopback PTP/IP camera through ptpip.so
  libgphoto2-port12
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev dbus desktop-file-utils
  # the manual pages and the AppStream metainfo checked by tests (groff, appstreamcli)
  groff-base appstream
  # independent tools used by tests to make and check pictures (convert, identify, exiftool, cjxl,
  # djxl, jxlinfo, heif-enc, avifenc, cwebp, gif2webp) and the ICC profiles they embed (colord-data:
  # AdobeRGB1998.icc, sRGB.icc)
  libimage-exiftool-perl imagemagick libjxl-tools libheif-examples libavif-bin webp libtiff-tools
  libjpeg-turbo-progs libpng-tools icc-profiles-free colord-data xvfb
  # bench/batch/run-floor.sh: lcms2's own colour transform of a TIFF alone (tificc)
  liblcms2-utils
  # scripts/walk.sh: counts the application's windows on the virtual display (xwininfo)
  x11-utils
  # scripts/start-loop.sh: an accessibility client reading the tree (the session's AT-SPI bus, gdbus
  # to switch it on, a pyatspi reader)
  at-spi2-core libglib2.0-bin python3-pyatspi
  # tests/ui (WindowManager): a real window manager on the virtual display, which decides which
  # window becomes active when another closes, and the user's key presses sent through the X
  # server (xdotool), which carry the time the window manager weighs an activation against
  openbox xdotool
  # tests/app: the application started on a Wayland compositor (a headless one) through the
  # toolkit's Wayland plugin
  qt6-wayland weston
  # benchmarks: the peer tools
  libvips-tools hyperfine jq time
  # a second locale, so tests can prove that numbers ignore the process locale
  locales
  # what most desktops also have (pulled in by Ghostscript, ImageMagick's recommendations, CUPS and
  # office suites): the PostScript font set gives "Helvetica", "Times" and "Courier" faces of their
  # own, so tests of font choice and of pictures made with these tools run as on such a machine
  fonts-urw-base35 ghostscript
  # tests/fuzz/make_seeds.sh: writes the DNG seeds with an embedded preview
  python3
)

packages=("${package_build[@]}")
if ! $only_package_build; then
  packages+=("${development[@]}")
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# One query for the whole list (a query per package costs a sixth of a second each): the installed
# ones come back as "installed NAME"; unknown names are left out of the answer.
declare -A installed=()
while read -r state name; do
  [ "$state" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# The tests prove that numbers ignore the process locale under de_DE.UTF-8; they fail without it.
ensure_test_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
}

if ((${#missing[@]} > 0)); then
  echo "Installing missing packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if ! $only_package_build; then
  ensure_test_locale
fi
