#!/usr/bin/env bash
# The libraries the Windows build links, cross-built with MinGW-w64 (posix threads) from Debian's
# own source tarballs: SDL2, FFmpeg (decoding only), libplist, OpenAL Soft, nlohmann-json (headers),
# libintl (gettext's runtime library) and GoogleTest (from the machine's libgtest-dev sources).
#
# The result is a prefix (include/, lib/, bin/ with the DLLs) in a cache folder keyed by the
# versions, the checksums, the flags below and the compiler, under
# ${XDG_CACHE_HOME:-~/.cache}/moravel/windows-deps/. A complete cache makes this a no-op. The
# prefix's path is the last line on standard output; progress goes to standard error.
#
# The sources come through apt-get with a private source list and private state folders: the
# system's apt configuration is never read for sources nor changed. Every tarball's checksum is
# carried here and checked before it is unpacked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${MORAVEL_JOBS:-2}

# The source packages, their tarballs and checksums: one list, which the licences of the Windows
# folder (scripts/windows_licenses.sh) are made from too.
source "$here/scripts/windows_sources.sh"

HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
TOOLCHAIN=$here/cmake/mingw-w64.cmake

FFMPEG_FLAGS=(
  --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix=$HOST-
  --cc=$CC --cxx=$CXX
  --enable-shared --disable-static --disable-programs --disable-doc --disable-autodetect
  --enable-w32threads --disable-network --disable-everything
  --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
  --enable-protocol=file --enable-demuxer=mov,wav --enable-decoder=aac,pcm_s16le,pcm_f32le
  --enable-parser=aac
)
# Without it avutil imports libwinpthread-1.dll, which nothing else ships.
FFMPEG_EXTRA_LIBS="-Wl,-Bstatic -lwinpthread -Wl,-Bdynamic"
OPENAL_FLAGS=(
  -DALSOFT_BUILD_ROUTER=ON -DALSOFT_UTILS=OFF -DALSOFT_EXAMPLES=OFF -DALSOFT_TESTS=OFF
  -DALSOFT_INSTALL_EXAMPLES=OFF -DALSOFT_INSTALL_UTILS=OFF
  -DALSOFT_BACKEND_PIPEWIRE=OFF -DALSOFT_BACKEND_PULSEAUDIO=OFF -DALSOFT_BACKEND_JACK=OFF
  -DALSOFT_BACKEND_PORTAUDIO=OFF -DALSOFT_BACKEND_SDL2=OFF -DALSOFT_BACKEND_SDL3=OFF
  -DALSOFT_BACKEND_WASAPI=ON -DALSOFT_BACKEND_WINMM=ON -DALSOFT_BACKEND_DSOUND=ON
  -DALSOFT_BACKEND_WAVE=ON
  # EAX emulation is a large part of the library, and nothing of ours speaks EAX.
  -DALSOFT_EAX=OFF
  -DALSOFT_STATIC_LIBGCC=ON -DALSOFT_STATIC_STDCXX=ON -DALSOFT_STATIC_WINPTHREAD=ON
)
# The game takes only a window for the keyboard, events, joysticks and game controllers from SDL:
# its audio, renderers, graphics APIs and the subsystems nobody calls are left out.
SDL2_FLAGS=(-DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
  -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF
  -DSDL_RENDER_D3D=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF)
# The C library only: the game does not use libplist++, which would import the MinGW C++ runtime.
PLIST_FLAGS=(--host=$HOST --without-cython --enable-shared --disable-static)
JSON_FLAGS=(-DJSON_BuildTests=OFF -DJSON_Install=ON)
GTEST_FLAGS=(-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF)
# libintl alone: gettext-runtime's configure, then only its intl folder. Windows' own threads, so
# that it imports no libwinpthread; no iconv, since the catalogues and everything the game prints
# are UTF-8 and no conversion is ever asked for. The libasprintf folder is not even configured.
INTL_FLAGS=(--host=$HOST --enable-shared --disable-static --enable-threads=windows
  --disable-java --disable-csharp --disable-c++ --disable-libasprintf --no-recursion
  --disable-rpath --disable-dependency-tracking --without-libiconv-prefix am_cv_func_iconv=no)

say() { echo "windows_deps: $*" >&2; }

for tool in "$CC" "$CXX" apt-get cmake make sha256sum; do
  command -v "$tool" >/dev/null || { say "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

# The key: every input that changes what is built.
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null || echo none)
recipe=$(
  declare -p SDL2_VERSION SDL2_SHA256 FFMPEG_VERSION FFMPEG_SHA256 PLIST_VERSION PLIST_SHA256 \
    JSON_VERSION JSON_SHA256 OPENAL_VERSION OPENAL_SHA256 FFMPEG_FLAGS FFMPEG_EXTRA_LIBS \
    OPENAL_FLAGS SDL2_FLAGS PLIST_FLAGS JSON_FLAGS GTEST_FLAGS
  echo "gtest $gtest_version"
  "$CXX" --version | head -1
  cat "$TOOLCHAIN"
  # The steps themselves, from the build functions down.
  sed -n '/^# --- steps/,$p' "$0"
)
key=$(printf '%s' "$recipe" | sha256sum | cut -c1-16)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/moravel/windows-deps
prefix=$cache_root/$key
# libintl came after the others and has a key of its own, made the same way from its own part of
# this script (from "# --- libintl" to "# --- steps"): a cache made before it stays valid, and
# such a machine builds libintl alone into it.
intl_recipe=$(
  declare -p GETTEXT_VERSION GETTEXT_SHA256 INTL_FLAGS
  "$CC" --version | head -1
  sed -n '/^# --- libintl/,/^# --- steps/p' "$0"
)
intl_key=$(printf '%s' "$intl_recipe" | sha256sum | cut -c1-16)
if [ -f "$prefix/.complete" ] && [ -f "$prefix/.done-libintl-$intl_key" ]; then
  echo "$prefix"
  exit 0
fi

# --- libintl (everything from here to the steps is part of libintl's own key)
# The other libraries' steps below cannot share these helpers without changing their key.
intl_work=$cache_root/work-intl-$intl_key

fetch_gettext() {
  local tarball=$cache_root/sources/$GETTEXT_TARBALL
  if ! { [ -f "$tarball" ] && echo "$GETTEXT_SHA256  $tarball" | sha256sum -c --status; }; then
    say "fetching gettext=$GETTEXT_VERSION"
    mkdir -p "$intl_work/apt/lists/partial" "$intl_work/apt/cache/archives/partial" \
      "$intl_work/download" "$cache_root/sources"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
      >"$intl_work/apt/sources.list"
    local apt=(apt-get -q -o Dir::Etc::SourceList="$intl_work/apt/sources.list"
      -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists="$intl_work/apt/lists"
      -o Dir::Cache="$intl_work/apt/cache" -o APT::Sandbox::User=root)
    "${apt[@]}" update >&2
    (cd "$intl_work/download" && "${apt[@]}" source --download-only "gettext=$GETTEXT_VERSION" >&2) ||
      say "apt-get reported a failure for gettext; its tarball is checked below"
    [ -f "$intl_work/download/$GETTEXT_TARBALL" ] && mv "$intl_work/download/$GETTEXT_TARBALL" "$tarball"
  fi
  if ! echo "$GETTEXT_SHA256  $tarball" | sha256sum -c --status; then
    say "$GETTEXT_TARBALL: missing or wrong checksum; when Debian has moved on, update scripts/windows_sources.sh"
    exit 1
  fi
}

build_libintl() {
  local began=$SECONDS
  say "libintl (gettext $GETTEXT_VERSION, gettext-runtime's intl)"
  rm -rf "$intl_work"
  mkdir -p "$intl_work/gettext" "$prefix"
  trap 'rm -rf "$intl_work"' EXIT
  fetch_gettext
  tar -xf "$cache_root/sources/$GETTEXT_TARBALL" -C "$intl_work/gettext" --strip-components=1
  if ! (cd "$intl_work/gettext/gettext-runtime" && ./configure --prefix="$prefix" CC="$CC" \
      "${INTL_FLAGS[@]}" && make -C intl -j "$jobs" && make -C intl install) \
      >"$intl_work/libintl.log" 2>&1; then
    tail -40 "$intl_work/libintl.log" >&2
    say "libintl failed"
    exit 1
  fi
  # The folder ships no MinGW runtime DLL, so libintl may import none.
  if ! bash "$here/scripts/mingw_runtime_imports.sh" "$prefix"/bin/libintl-*.dll; then
    say "libintl: its DLL imports a MinGW runtime DLL"
    exit 1
  fi
  rm -f "$prefix"/.done-libintl-*
  touch "$prefix/.done-libintl-$intl_key"
  rm -rf "$intl_work"
  trap - EXIT
  say "libintl done in $((SECONDS - began)) s"
}

[ -f "$prefix/.done-libintl-$intl_key" ] || build_libintl
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# --- steps (everything below is part of the cache key)
# Each library is installed into the prefix and marked done (.done-NAME) only once its DLLs pass
# the runtime check, so a run that failed or was stopped half-way is taken up again at the first
# library not done, instead of starting over.
started=$SECONDS
sources=$cache_root/sources
work=$cache_root/work-$key
rm -rf "$work"
mkdir -p "$sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$prefix"
trap 'rm -rf "$work"' EXIT

checksum_ok() { [ -f "$sources/$1" ] && echo "$2  $sources/$1" | sha256sum -c --status; }

fetch_sources() {
  local missing=()
  checksum_ok $SDL2_TARBALL $SDL2_SHA256 || missing+=("libsdl2=$SDL2_VERSION")
  checksum_ok $FFMPEG_TARBALL $FFMPEG_SHA256 || missing+=("ffmpeg=$FFMPEG_VERSION")
  checksum_ok $PLIST_TARBALL $PLIST_SHA256 || missing+=("libplist=$PLIST_VERSION")
  checksum_ok $JSON_TARBALL $JSON_SHA256 || missing+=("nlohmann-json3=$JSON_VERSION")
  checksum_ok $OPENAL_TARBALL $OPENAL_SHA256 || missing+=("openal-soft=$OPENAL_VERSION")
  [ ${#missing[@]} -eq 0 ] && return 0
  say "fetching ${missing[*]}"
  cat >"$work/apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main
EOF
  local apt=(apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list"
    -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists="$work/apt/lists"
    -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root)
  "${apt[@]}" update >&2
  mkdir -p "$work/download"
  local package
  for package in "${missing[@]}"; do
    # A package whose packaging files are gone still leaves its tarball: the checksum decides.
    (cd "$work/download" && "${apt[@]}" source --download-only "$package" >&2) ||
      say "apt-get reported a failure for $package; its tarball is checked below"
  done
  local tarball
  for tarball in $SDL2_TARBALL $FFMPEG_TARBALL $PLIST_TARBALL $JSON_TARBALL $OPENAL_TARBALL; do
    [ -f "$work/download/$tarball" ] && mv "$work/download/$tarball" "$sources/"
  done
  local bad=0
  checksum_ok $SDL2_TARBALL $SDL2_SHA256 || { say "$SDL2_TARBALL: missing or wrong checksum"; bad=1; }
  checksum_ok $FFMPEG_TARBALL $FFMPEG_SHA256 || { say "$FFMPEG_TARBALL: missing or wrong checksum"; bad=1; }
  checksum_ok $PLIST_TARBALL $PLIST_SHA256 || { say "$PLIST_TARBALL: missing or wrong checksum"; bad=1; }
  checksum_ok $JSON_TARBALL $JSON_SHA256 || { say "$JSON_TARBALL: missing or wrong checksum"; bad=1; }
  checksum_ok $OPENAL_TARBALL $OPENAL_SHA256 || { say "$OPENAL_TARBALL: missing or wrong checksum"; bad=1; }
  if [ $bad -ne 0 ]; then
    say "a source tarball is not the one this script vouches for; when Debian has moved on, update the versions and checksums at the top"
    exit 1
  fi
}

# Unpacks a tarball into $work/NAME and prints that folder.
unpack() {
  local tarball=$1 name=$2
  mkdir -p "$work/$name"
  tar -xf "$sources/$tarball" -C "$work/$name" --strip-components=1
  echo "$work/$name"
}

cmake_build() {
  local name=$1 source=$2
  shift 2
  local log=$work/$name.log
  if ! { cmake -S "$source" -B "$work/$name-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON "$@" &&
      cmake --build "$work/$name-build" -j "$jobs" && cmake --install "$work/$name-build"; } \
      >"$log" 2>&1; then
    tail -40 "$log" >&2
    say "$name failed; the full log was $log"
    exit 1
  fi
}

step() { say "[$1/6] $2 ($((SECONDS - started)) s so far)"; }
done_already() { [ -f "$prefix/.done-$1" ]; }
# Nothing may import the MinGW runtime DLLs, which the folder does not ship.
mark_done() {
  local dlls=("$prefix"/bin/*.dll)
  if [ -e "${dlls[0]}" ] && ! bash "$here/scripts/mingw_runtime_imports.sh" "${dlls[@]}"; then
    say "$1: a DLL imports a MinGW runtime DLL"
    exit 1
  fi
  touch "$prefix/.done-$1"
}

fetch_sources

if ! done_already json; then
  step 1 "nlohmann-json (headers)"
  cmake_build json "$(unpack $JSON_TARBALL json)" "${JSON_FLAGS[@]}"
  mark_done json
fi

if ! done_already sdl2; then
  step 2 "SDL2"
  cmake_build sdl2 "$(unpack $SDL2_TARBALL sdl2)" "${SDL2_FLAGS[@]}"
  # The programs are console programs with a main of their own (SDL_MAIN_HANDLED): not SDL's
  # WinMain wrapper, not the window subsystem.
  sed -i -e 's/^Libs: .*/Libs: -L${libdir} -lSDL2/' -e 's/ -Dmain=SDL_main//' \
    "$prefix/lib/pkgconfig/sdl2.pc"
  mark_done sdl2
fi

if ! done_already openal; then
  step 3 "OpenAL Soft"
  cmake_build openal "$(unpack $OPENAL_TARBALL openal)" "${OPENAL_FLAGS[@]}"
  # The router is installed as OpenAL32.dll; the game loads the implementation itself by path.
  cp "$work/openal-build/soft_oal.dll" "$prefix/bin/"
  mark_done openal
fi

if ! done_already plist; then
  step 4 "libplist (the C library)"
  plist=$(unpack $PLIST_TARBALL plist)
  if ! (cd "$plist" && NOCONFIGURE=1 ./autogen.sh && CC=$CC CXX=$CXX ./configure \
      --prefix="$prefix" "${PLIST_FLAGS[@]}" && make -C libcnary -j "$jobs" &&
      make -C src -j "$jobs" lib_LTLIBRARIES=libplist-2.0.la &&
      make -C src install-libLTLIBRARIES lib_LTLIBRARIES=libplist-2.0.la &&
      mkdir -p "$prefix/include/plist" && cp include/plist/plist.h "$prefix/include/plist/" &&
      mkdir -p "$prefix/lib/pkgconfig" && cp src/libplist-2.0.pc "$prefix/lib/pkgconfig/") \
      >"$work/plist.log" 2>&1; then
    tail -40 "$work/plist.log" >&2
    say "libplist failed"
    exit 1
  fi
  mark_done plist
fi

if ! done_already ffmpeg; then
  step 5 "FFmpeg (decoding only)"
  ffmpeg=$(unpack $FFMPEG_TARBALL ffmpeg)
  if ! (cd "$ffmpeg" && ./configure --prefix="$prefix" "${FFMPEG_FLAGS[@]}" \
      --extra-libs="$FFMPEG_EXTRA_LIBS" && make -j "$jobs" && make install) \
      >"$work/ffmpeg.log" 2>&1; then
    tail -40 "$work/ffmpeg.log" >&2
    say "FFmpeg failed"
    exit 1
  fi
  mark_done ffmpeg
fi

if ! done_already gtest; then
  step 6 "GoogleTest (from /usr/src/googletest)"
  if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    say "/usr/src/googletest is missing (Debian package googletest, pulled in by libgtest-dev)"
    exit 1
  fi
  cp -r /usr/src/googletest "$work/googletest"
  cmake_build gtest "$work/googletest" "${GTEST_FLAGS[@]}" -DBUILD_SHARED_LIBS=OFF
  mark_done gtest
fi

touch "$prefix/.complete"
say "done in $((SECONDS - started)) s: $prefix"
echo "$prefix"
