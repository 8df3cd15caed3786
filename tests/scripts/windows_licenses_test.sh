#!/usr/bin/env bash
# The Windows folder's licences: the folder as built passes the check, and the check fails on the
# same folder with a DLL that no licence covers, with a licence text gone, or without the credits
# of the recorded sounds.
#   tests/scripts/windows_licenses_test.sh DIST
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
check=$here/scripts/windows_licenses_check.sh
dist=${1:?usage: windows_licenses_test.sh DIST}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dlls=("$dist"/*.dll)
[ -e "${dlls[0]}" ] || { echo "windows_licenses_test: no DLL in $dist" >&2; exit 1; }
bash "$check" "$dist"

# A copy of the folder's DLL list and licences, then one fault at a time.
copy() {
  rm -rf "$work/dist"
  mkdir -p "$work/dist"
  cp -r "$dist/licenses" "$work/dist/"
  for dll in "${dlls[@]}"; do : >"$work/dist/$(basename "$dll")"; done
}
copy
bash "$check" "$work/dist"
: >"$work/dist/libunknown-1.dll"
if bash "$check" "$work/dist" 2>/dev/null; then
  echo "windows_licenses_test: a DLL without a licence entry passed" >&2
  exit 1
fi
copy
first=$(sed -n 's/^[^ ]*\.dll: [^(]*(\([^ )]*\).*/\1/p' "$work/dist/licenses/README.txt" | head -1)
[ -n "$first" ] || { echo "windows_licenses_test: the index names no licence file" >&2; exit 1; }
rm "$work/dist/licenses/$first"
if bash "$check" "$work/dist" 2>/dev/null; then
  echo "windows_licenses_test: a missing licence text ($first) passed" >&2
  exit 1
fi
copy
rm "$work/dist/licenses/Moravel-sound-credits.txt"
if bash "$check" "$work/dist" 2>/dev/null; then
  echo "windows_licenses_test: a folder without the credits of its recorded sounds passed" >&2
  exit 1
fi
echo "windows_licenses_test: ${#dlls[@]} DLL(s) covered"
