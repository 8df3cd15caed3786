#!/usr/bin/env bash
# The check that keeps MinGW runtime DLLs out of the Windows folder must fail on a DLL that
# imports one every time, also when objdump's listing of it is far longer than a pipe holds, and
# pass a DLL that carries its runtime inside.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
check=$here/scripts/mingw_runtime_imports.sh
cxx=x86_64-w64-mingw32-g++-posix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Thousands of exports make objdump -p print well over 64 KB.
{
  echo '#include <string>'
  echo 'extern "C" __declspec(dllexport) int text_length(const char* t) { return std::string(t).size(); }'
  for i in $(seq 4000); do
    echo "extern \"C\" __declspec(dllexport) int exported_function_with_a_long_name_$i() { return $i; }"
  done
} >"$work/exports.cpp"
"$cxx" -shared -O0 -o "$work/shared_runtime.dll" "$work/exports.cpp"
"$cxx" -shared -O0 -static -o "$work/own_runtime.dll" "$work/exports.cpp"

size=$(x86_64-w64-mingw32-objdump -p "$work/shared_runtime.dll" | wc -c)
[ "$size" -gt 65536 ] || { echo "FAIL: the listing is only $size bytes"; exit 1; }

failures=0
for run in $(seq 10); do
  if bash "$check" "$work/shared_runtime.dll" 2>"$work/said"; then
    echo "FAIL: run $run passed a DLL that imports the C++ runtime"
    failures=$((failures + 1))
  elif ! grep -q 'libstdc++-6.dll' "$work/said"; then
    echo "FAIL: run $run did not name the runtime DLL:"; cat "$work/said"
    failures=$((failures + 1))
  fi
done
bash "$check" "$work/own_runtime.dll" || { echo "FAIL: a DLL with its runtime inside was refused"; failures=$((failures + 1)); }
if bash "$check" "$work/exports.cpp" 2>/dev/null; then
  echo "FAIL: a file objdump cannot read passed"; failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "mingw_runtime_imports: 12 checks passed"
exit $failures
