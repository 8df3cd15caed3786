#!/usr/bin/env bash
# Compiles all of the Windows code with the MinGW-w64 cross compiler in syntax-only mode, minutes
# before the Windows pass would (scripts/test.sh runs it right after the plain build), so that a
# mistake in code this machine never runs fails early: every Windows-only source
# (src/**/*_windows.cpp, which holds the Windows code since the platform layer) and every shared
# source that still tests _WIN32 in a line or two of its own. With the definitions and warnings the
# Windows build gives the layers (cmake/windows.cmake, cmake/moravel_layer.cmake), one compiler per
# core.
# The posix flavour of the toolchain, as the Windows build uses: the win32 flavour has no std::thread
# or std::future, and it is the flavour that `x86_64-w64-mingw32-g++` points to on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null; then
  echo "check_windows: $compiler is missing (scripts/setup.sh installs g++-mingw-w64-x86-64)" >&2
  exit 1
fi

mapfile -t sources < <({
  find src -name '*_windows.cpp'
  grep -rl --include='*.cpp' '_WIN32' src
} | sort -u)
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wunused-const-variable=2 -Wunused-macros
  -D_WIN32_WINNT=0x0601 -DSDL_MAIN_HANDLED -D_USE_MATH_DEFINES -Isrc
  -isystem /usr/include/nlohmann-json3)
# libintl's header comes with the Windows libraries (scripts/windows_deps.sh): taken alone from
# their cache when it is there; before they are built, the sources that need it are left to the
# Windows build itself.
intl_header=$(ls -1 "${XDG_CACHE_HOME:-$HOME/.cache}"/moravel/windows-deps/*/include/libintl.h \
  2>/dev/null | head -n 1 || true)
if [ -n "$intl_header" ]; then
  intl_dir=$(mktemp -d)
  trap 'rm -rf "$intl_dir"' EXIT
  ln -s "$intl_header" "$intl_dir/libintl.h"
  flags+=(-isystem "$intl_dir")
else
  mapfile -t needing < <(grep -l '#include <libintl.h>' "${sources[@]}" || true)
  if [ ${#needing[@]} -gt 0 ]; then
    echo "check_windows: libintl.h not built yet, left to the Windows build: ${needing[*]}"
    mapfile -t sources < <(printf '%s\n' "${sources[@]}" | grep -vxF -f <(printf '%s\n' "${needing[@]}"))
  fi
fi
status=0
printf '%s\0' "${sources[@]}" | xargs -0 -P "$(nproc)" -n 1 "$compiler" "${flags[@]}" || status=1
echo "check_windows: ${#sources[@]} source(s) with Windows code compiled, $([ $status -eq 0 ] && echo ok || echo FAILED)"
exit $status
