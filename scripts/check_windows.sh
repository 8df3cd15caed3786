#!/usr/bin/env bash
# Compiles every Windows-only source (src/**/*_windows.cpp) with the MinGW-w64 cross compiler in
# syntax-only mode, so that a mistake in code this machine never runs still fails the check.
# The posix flavour of the toolchain, as the Windows build uses: the win32 flavour has no std::thread
# or std::future, and it is the flavour that `x86_64-w64-mingw32-g++` points to on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null; then
  echo "check_windows: $compiler is missing (scripts/setup.sh installs g++-mingw-w64-x86-64)" >&2
  exit 1
fi

mapfile -t sources < <(find src -name '*_windows.cpp' | sort)
status=0
for source in "${sources[@]}"; do
  if ! "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc \
      -isystem /usr/include/nlohmann-json3 "$source"; then
    status=1
  fi
done
echo "check_windows: ${#sources[@]} Windows-only source(s) compiled, $([ $status -eq 0 ] && echo ok || echo FAILED)"
exit $status
