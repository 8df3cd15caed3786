#!/usr/bin/env bash
# Measures the installed game under Xvfb with real key presses: the time from a foot key's input
# time stamp to its footstep's play call (as the program logs it), over many steps, and the
# process's CPU share while it idles in the level for 30 s. Not part of CI: it prints figures.
#   scripts/measure_program.sh [LEVEL] [DATA]   (default: walk in the simulator's fixtures)
# Needs a build (cmake --build build) and Xvfb and xdotool (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
level=${1:-walk}
data=${2:-tests/fixtures/sim/gamedata}
steps=${MEASURE_STEPS:-60}
idle=${MEASURE_IDLE:-30}

work=$(mktemp -d)
game_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install build --prefix "$work/Moravel" >/dev/null
rm -rf "$work/Moravel/gamedata"
cp -r "$data" "$work/Moravel/gamedata"

exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

SDL_VIDEODRIVER=x11 MORAVEL_SPEECH=null ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null} \
  XDG_DATA_HOME="$work/data" MORAVEL_LATENCY_LOG="$work/latency.txt" \
  "$work/Moravel/moravel" "$level" </dev/null >"$work/out.txt" 2>&1 &
game_pid=$!

for _ in $(seq 200); do grep -q "^Moravel, " "$work/out.txt" && break; sleep 0.1; done
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Moravel$' | head -1)
xdotool windowfocus --sync "$window"
sleep 2.5  # past the pauses after the title

# Steps at 150 a minute: a walk, never a trip.
for i in $(seq "$steps"); do
  if [ $((i % 2)) -eq 1 ]; then xdotool key a; else xdotool key d; fi
  sleep 0.4
done
sleep 1

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$game_pid/stat"; }
before=$(cpu)
sleep "$idle"
after=$(cpu)

python3 - "$work/latency.txt" "$steps" "$before" "$after" "$ticks" "$idle" <<'PY'
import sys
path, steps, before, after, ticks, idle = sys.argv[1:]
times = sorted(float(line) * 1000.0 for line in open(path) if line.strip())
if times:
    p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
    print(f"key to footstep: {len(times)} of {steps} presses, mean {sum(times) / len(times):.3f} ms,"
          f" 95th percentile {p95:.3f} ms, max {times[-1]:.3f} ms")
else:
    print("key to footstep: no steps were logged")
share = (int(after) - int(before)) / int(ticks) / float(idle) * 100.0
print(f"idle CPU share over {idle} s: {share:.1f} % of one core")
PY
