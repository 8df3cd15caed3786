#!/usr/bin/env bash
# The Windows build, made here with MinGW-w64: moravel.exe, moravel-sim.exe, moravel-lint.exe and
# the test executables in build-windows/, then the folder a player gets,
# dist/moravel-windows-x64/, and its zip, dist/moravel-windows-x64.zip.
#
# The libraries come from scripts/windows_deps.sh (cached). The HRTF data set, the campaign and
# the game data's catalogues are made by the Linux build in build/ (their tools need Linux
# packages), which this script configures and builds as far as they need when it is not there
# yet. The folder carries the program's catalogues in locale\ and the game data's (with the
# narration of each language) in gamedata\locale\.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${MORAVEL_JOBS:-$(nproc)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

prefix=$(MORAVEL_JOBS=$jobs bash scripts/windows_deps.sh | tail -1)

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_WERROR=ON \
    "${launcher[@]}"
fi
cmake --build build -j "$jobs" --target hrtf_data content level_catalogues

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DMORAVEL_WINDOWS_DEPS="$prefix" \
  -DMORAVEL_NATIVE_BUILD="$root/build" -DMORAVEL_BENCH=OFF "${launcher[@]}"
cmake --build build-windows -j "$jobs"

dist=dist/moravel-windows-x64
rm -rf "$dist" "$dist.zip"
# Stripped: the crash log's module+offset places are read with addr2line against build-windows/.
cmake --install build-windows --prefix "$dist" --strip >/dev/null

# Every DLL a program imports is either in the folder or part of Windows.
status=0
for program in "$dist"/*.exe "$dist"/*.dll; do
  while read -r dll; do
    [ -f "$dist/$dll" ] && continue
    case "${dll,,}" in
      kernel32.dll | user32.dll | gdi32.dll | winmm.dll | imm32.dll | ole32.dll | oleaut32.dll | \
        version.dll | advapi32.dll | setupapi.dll | shell32.dll | msvcrt.dll | ws2_32.dll | \
        bcrypt.dll | cfgmgr32.dll | hid.dll | dinput8.dll | dxgi.dll | uuid.dll | avrt.dll | \
        secur32.dll | rpcrt4.dll | api-ms-win-*) ;;
      *)
        echo "build_windows: $(basename "$program") imports $dll, which the folder lacks" >&2
        status=1
        ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
done
[ $status -eq 0 ] || exit 1

(cd dist && zip -qr -9 moravel-windows-x64.zip moravel-windows-x64)
echo "build_windows: $dist ($(du -sh "$dist" | cut -f1)) and $dist.zip ($(du -sh "$dist.zip" | cut -f1))"
