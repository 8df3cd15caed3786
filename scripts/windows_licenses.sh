#!/usr/bin/env bash
# The licences folder of the Windows build: every library the folder ships, or the programs carry
# inside, with its licence texts taken from its own source tarball, the Debian source package and
# version it came from, the tarball's name and SHA-256, and Moravel's own licence.
#
#   scripts/windows_licenses.sh SOURCES OUT DLL...
# SOURCES: the folder of the tarballs (scripts/windows_deps.sh keeps them in its cache); OUT: the
# folder to write; DLL...: the DLLs the folder ships. OUT/README.txt lists each DLL on a line of its
# own, "NAME.dll: library (licence files)"; a DLL of no known library gets no line, and the check
# (tests/scripts/windows_licenses_test.sh) then fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/windows_sources.sh"

[ $# -ge 2 ] || { echo "usage: $0 SOURCES OUT DLL..." >&2; exit 2; }
sources=$1
out=$2
shift 2

rm -rf "$out"
mkdir -p "$out"

# library NAME TARBALL SHA256 DEBIAN_PACKAGE VERSION LICENCE FILE...: copies each licence FILE
# (a path inside the tarball, below its top folder) to OUT/NAME-FILE.txt after checking the
# tarball, and describes the library in OUT/libraries.txt.
library() {
  local name=$1 tarball=$2 sha256=$3 package=$4 version=$5 licence=$6
  shift 6
  if ! echo "$sha256  $sources/$tarball" | sha256sum -c --status; then
    echo "windows_licenses: $sources/$tarball is missing or not the tarball built from" >&2
    exit 1
  fi
  local files=() file target
  for file in "$@"; do
    target="$name-${file//\//-}"
    [[ $target == *.txt ]] || target+=.txt
    # The tarball's top folder is its own name; the licence is matched below it.
    tar -xOf "$sources/$tarball" --wildcards --no-wildcards-match-slash "*/$file" >"$out/$target"
    [ -s "$out/$target" ] || { echo "windows_licenses: $tarball has no $file" >&2; exit 1; }
    files+=("$target")
  done
  {
    echo "$name"
    echo "  licence:        $licence"
    echo "  source:         Debian source package $package, version $version"
    echo "                  (apt-get source $package=$version, or https://sources.debian.org/src/$package/)"
    echo "  tarball:        $tarball"
    echo "  SHA-256:        $sha256"
    echo "  licence texts:  ${files[*]}"
    echo
  } >>"$out/libraries.txt"
  licence_files[$name]="${files[*]}"
}

declare -A licence_files
library SDL2 "$SDL2_TARBALL" "$SDL2_SHA256" libsdl2 "$SDL2_VERSION" zlib LICENSE.txt
library FFmpeg "$FFMPEG_TARBALL" "$FFMPEG_SHA256" ffmpeg "$FFMPEG_VERSION" \
  "LGPL 2.1 or later (built without any GPL part)" LICENSE.md COPYING.LGPLv2.1
library libplist "$PLIST_TARBALL" "$PLIST_SHA256" libplist "$PLIST_VERSION" \
  "LGPL 2.1 or later (the C library)" COPYING.LESSER
library OpenAL-Soft "$OPENAL_TARBALL" "$OPENAL_SHA256" openal-soft "$OPENAL_VERSION" \
  "LGPL 2 or later, with PFFFT (BSD-like) and fmt (MIT) inside" COPYING LICENSE-pffft \
  fmt-11.1.1/LICENSE
library libintl "$GETTEXT_TARBALL" "$GETTEXT_SHA256" gettext "$GETTEXT_VERSION" \
  "LGPL 2.1 or later (gettext's runtime library)" gettext-runtime/intl/COPYING.LIB
library nlohmann-json "$JSON_TARBALL" "$JSON_SHA256" nlohmann-json3 "$JSON_VERSION" \
  "MIT (compiled into the programs)" LICENSE.MIT

# The MinGW-w64 runtime and GCC's support libraries are linked into every program.
for package in mingw-w64-common gcc-mingw-w64-base; do
  if [ -f "/usr/share/doc/$package/copyright" ]; then
    cp "/usr/share/doc/$package/copyright" "$out/$package-copyright.txt"
  fi
done
cp "$here/packaging/debian/copyright" "$out/Moravel-copyright.txt"
# The credits of the recorded sounds, written by the content build from its recipes.
if [ ! -s "$here/gamedata/CREDITS" ]; then
  echo "windows_licenses: $here/gamedata/CREDITS is missing; the Linux build of the tree writes it with the campaign" >&2
  exit 1
fi
cp "$here/gamedata/CREDITS" "$out/Moravel-sound-credits.txt"

# Which library each DLL is.
dll_library() {
  case "${1,,}" in
    sdl2.dll) echo SDL2 ;;
    avcodec-*.dll | avformat-*.dll | avutil-*.dll | swresample-*.dll) echo FFmpeg ;;
    libplist-*.dll) echo libplist ;;
    soft_oal.dll) echo OpenAL-Soft ;;
    libintl-*.dll) echo libintl ;;
  esac
}

{
  echo "Licences of what this folder holds"
  echo "=================================="
  echo
  echo "Moravel itself (the programs, the campaign and the HRTF data set): Moravel-copyright.txt."
  echo "The recorded sounds of the campaign, their authors, licences and sources:"
  echo "Moravel-sound-credits.txt (also gamedata\\CREDITS)."
  echo "The programs carry the MinGW-w64 runtime and GCC's support libraries inside"
  echo "(mingw-w64-common-copyright.txt, gcc-mingw-w64-base-copyright.txt) and nlohmann-json."
  echo
  echo "The DLLs beside the programs, each with its library and licence texts:"
  for dll in "$@"; do
    name=$(basename "$dll")
    lib=$(dll_library "$name")
    if [ -z "$lib" ]; then
      echo "windows_licenses: $name belongs to no known library; it gets no licence entry" >&2
      continue
    fi
    echo "$name: $lib (${licence_files[$lib]})"
  done
  echo
  echo "Where each library's source is, and its version and checksum:"
  echo
  cat "$out/libraries.txt"
} >"$out/README.txt"
rm "$out/libraries.txt"
