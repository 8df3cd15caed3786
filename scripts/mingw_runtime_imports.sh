#!/usr/bin/env bash
# Fails, naming each, when a DLL or program imports a MinGW runtime DLL (libwinpthread,
# libstdc++, libgcc): the Windows folder ships none of them, so such a file would not start on a
# player's machine.
# Usage: mingw_runtime_imports.sh FILE...
set -euo pipefail
objdump=${MORAVEL_MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}
status=0
for file in "$@"; do
  # The whole listing is read before it is searched: a quiet grep on the pipe would stop reading at
  # the first match, objdump would die writing into the closed pipe, and under pipefail the
  # check would pass whenever the listing is longer than a pipe holds.
  listing=$("$objdump" -p "$file") || { echo "$file: not a file objdump can read" >&2; exit 2; }
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$listing")
  runtime=$(grep -iE '^(libwinpthread|libstdc\+\+|libgcc)' <<<"$imports" || true)
  if [ -n "$runtime" ]; then
    echo "$(basename "$file") imports a MinGW runtime DLL: $(tr '\n' ' ' <<<"$runtime")" >&2
    status=1
  fi
done
exit $status
