#!/usr/bin/env bash
# Fails unless every DLL in the Windows folder DIST has its line in DIST/licenses/README.txt
# ("NAME.dll: library (licence files)") and every licence file named there is in DIST/licenses
# and not empty; Moravel's own licence and the credits of its recorded sounds must be there too.
set -euo pipefail
dist=${1:?usage: windows_licenses_check.sh DIST}
index=$dist/licenses/README.txt
[ -s "$index" ] || { echo "windows_licenses_check: $index is missing" >&2; exit 1; }
[ -s "$dist/licenses/Moravel-copyright.txt" ] ||
  { echo "windows_licenses_check: Moravel's own licence is missing" >&2; exit 1; }
[ -s "$dist/licenses/Moravel-sound-credits.txt" ] ||
  { echo "windows_licenses_check: the credits of the recorded sounds are missing" >&2; exit 1; }
index_text=$(cat "$index")
status=0
shopt -s nullglob
for dll in "$dist"/*.dll; do
  name=$(basename "$dll")
  line=$(grep -m1 "^${name//./\\.}: " <<<"$index_text" || true)
  if [ -z "$line" ]; then
    echo "windows_licenses_check: $name has no licence entry in licenses/README.txt" >&2
    status=1
    continue
  fi
  files=${line#*(}
  files=${files%)}
  for file in $files; do
    if [ ! -s "$dist/licenses/$file" ]; then
      echo "windows_licenses_check: $name names licenses/$file, which is missing or empty" >&2
      status=1
    fi
  done
done
exit $status
