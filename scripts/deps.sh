#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# The one list of package names; README commands and CI call this script.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  # locale sources, for the report's test in a decimal-comma locale (localedef)
  locales
  # Qt 6 widgets and svg; the sound server's client library
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libxcb1-dev libpulse-dev
  # JPEG and AVI
  libjpeg62-turbo-dev libavformat-dev libavcodec-dev libavutil-dev ffmpeg
  # sound server and display for the tests
  pulseaudio pulseaudio-utils sox xvfb xauth xdotool
  # the tray icon under a real tray host and window manager; JPEG files read back
  trayer openbox imagemagick
  # speech for the talk-off tests; a peer decoder for the key timeline benchmark
  espeak-ng multimon-ng
  # fonts for readable offscreen rendering
  fonts-dejavu-core
  # desktop packaging: icons, the Debian package and its checks
  librsvg2-bin dpkg-dev desktop-file-utils appstream lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
