#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: does nothing (and asks no network) when everything is present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make pkg-config git ccache
  libopenal-dev libopenal1
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libsdl2-dev
  nlohmann-json3-dev
  libplist-dev
  libmysofa-dev libmysofa1
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libspeechd-dev speech-dispatcher
  pulseaudio pulseaudio-utils
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 nasm autoconf automake libtool zip
  xvfb xdotool
  tiled librsvg2-bin
  python3 espeak-ng
  gettext
  debian-archive-keyring
  clang-format
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  python3
  dpkg-dev lintian desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  # Compared whole rather than piped into grep -q, which can end the producer early.
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
