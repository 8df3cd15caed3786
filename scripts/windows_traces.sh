#!/usr/bin/env bash
# The same game on both systems: every walkthrough of the campaign played by the Linux build's
# moravel-sim and by the Windows build's moravel-sim.exe under Wine, and the two traces compared
# (scripts/compare_traces.py: byte for byte, else the same records in the same order with every
# number within 1e-9). Needs build/ and build-windows/ built and a Wine prefix in WINEPREFIX (a
# fresh one is made when it is unset).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=build-windows/traces
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"
# Wine's drive Z: is the Unix root; the Windows program gets Windows paths.
windows_path() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

status=0
for walkthrough in content/walkthroughs/*.txt; do
  name=$(basename "$walkthrough" .txt)
  [ "$name" = campaign ] && continue
  level=${name%%.*}
  ALSOFT_DRIVERS=null build/moravel-sim --data gamedata --hrtf-dir build/hrtf \
    --script "$walkthrough" --until 600 --trace "$out/linux/$name.jsonl" "$level" \
    >"$out/linux/$name.out" 2>&1
  build-windows/wine_run.sh build-windows/moravel-sim.exe --data "$(windows_path gamedata)" \
    --hrtf-dir "$(windows_path build-windows/hrtf)" --script "$(windows_path "$walkthrough")" \
    --until 600 --trace "$(windows_path "$out/windows")\\$name.jsonl" "$level" \
    >"$out/windows/$name.out" 2>&1 || { echo "windows_traces: moravel-sim.exe $name failed:"; cat "$out/windows/$name.out"; status=1; continue; }
  python3 scripts/compare_traces.py "$out/linux/$name.jsonl" "$out/windows/$name.jsonl" || status=1
done
exit $status
