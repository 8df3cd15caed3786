#!/usr/bin/env bash
# The Windows pass: builds the Windows programs and tests (scripts/build_windows.sh), then runs
# under Wine, headless, in a Wine prefix of the run's own:
#   0. the licences of the folder (tests/scripts/windows_licenses_test.sh);
#   1. the unit suite (CTest runs each test executable through build-windows/wine_run.sh), the
#      screen readers against their stand-ins among them;
#   2. the game end to end: moravel.exe mv1_1 under Xvfb, walked by real key presses to the first
#      level's closing menu (scripts/windows_play_test.py);
#   3. the campaign's walkthroughs played by moravel-sim.exe, whose traces must match the Linux
#      build's (scripts/windows_traces.sh).
# MORAVEL_WINDOWS_SKIP_BUILD=1 uses the builds as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${MORAVEL_JOBS:-$(nproc)}

if [ "${MORAVEL_WINDOWS_SKIP_BUILD:-0}" != "1" ]; then
  bash scripts/build_windows.sh
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/moravel-wine-XXXXXX")
export WINEPREFIX=$run/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$display" ] && kill "$display" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

# The X display comes first: Wine's desktop process, which every window of the run goes through,
# starts with the prefix and keeps the display it found then (none would leave the game without
# a window). Xvfb picks a free display itself and writes its number.
exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
display=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { echo "test_windows: Xvfb did not start:"; cat "$run/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$run/display")"

# One wineserver for the whole run, kept alive between programs, and a first program that makes
# the prefix: every later start takes milliseconds instead of seconds.
started=$SECONDS
wine cmd /c exit
# The server that made the prefix ends on its own a few seconds later; only then can a persistent
# one start.
wineserver -w
wineserver -p
wine cmd /c exit
# Without a window manager Wine would take two seconds to close a window.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
echo "test_windows: Wine prefix ready in $((SECONDS - started)) s"

# Every DLL of the folder has its licence.
bash tests/scripts/windows_licenses_test.sh dist/moravel-windows-x64

started=$SECONDS
ctest --test-dir build-windows --output-on-failure -j "$jobs"
echo "test_windows: unit suite under Wine in $((SECONDS - started)) s"

started=$SECONDS
bash scripts/windows_traces.sh
echo "test_windows: campaign traces compared in $((SECONDS - started)) s"

started=$SECONDS
python3 scripts/windows_play_test.py dist/moravel-windows-x64
echo "test_windows: the game played end to end in $((SECONDS - started)) s"
