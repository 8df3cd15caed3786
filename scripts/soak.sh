#!/usr/bin/env bash
# The soak: moravel-sim plays every level of the test fixtures (and of gamedata/ when it is
# there) with random, seeded, plausible input (scripts/soak_input.py) for SECONDS of simulated
# time in all (default 3600), one data tree after another, each tree's levels in turn through
# --rotate, with --follow for chained, failed and finished levels. It fails on a crash, a
# sanitizer report, more OpenAL sources than OpenAL Soft has or more buffers than the tree has
# sound files, and resident memory that keeps growing after warm-up; it prints the figures.
#
#   scripts/soak.sh [SECONDS]
#
# MORAVEL_SOAK_BUILD: the build folder with moravel-sim (default build-sanitize, the
# AddressSanitizer/UBSan build); MORAVEL_SOAK_SEED (default 1); MORAVEL_SOAK_OUT: where the
# traces go (default BUILD/soak); MORAVEL_SOAK_MAX_SLOPE: kB per simulated minute of growth
# after warm-up that fails the soak (default 256).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-3600}
build=$(cd "${MORAVEL_SOAK_BUILD:-build-sanitize}" && pwd)
seed=${MORAVEL_SOAK_SEED:-1}
out=${MORAVEL_SOAK_OUT:-$build/soak}
max_slope=${MORAVEL_SOAK_MAX_SLOPE:-256}
sim=$build/moravel-sim
[ -x "$sim" ] || { echo "soak: no $sim; build the target moravel-sim first" >&2; exit 2; }

trees=()
for tree in tests/fixtures/sim/gamedata tests/fixtures/gamedata gamedata; do
  compgen -G "$tree/Exports/Moravel/*.json" >/dev/null && trees+=("$tree")
done
share=$(python3 -c "print(round($seconds / ${#trees[@]}, 3))")
mkdir -p "$out"
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# A small quarantine, so that resident memory shows the program and not the sanitizer filling it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
index=0
for tree in "${trees[@]}"; do
  index=$((index + 1))
  levels=()
  for file in "$tree"/Exports/Moravel/*.json; do levels+=("$(basename "$file" .json)"); done
  # Every level at least twice over the tree's share, a level at most 90 s at a time.
  rotate=$(python3 -c "print(max(1.0, min(90.0, round($share / (2 * ${#levels[@]}), 2))))")
  run=$out/run$index
  python3 scripts/soak_input.py --seed $((seed + index)) --duration "$share" --out "$run.input"
  echo "soak: $tree, ${#levels[@]} levels (${levels[*]}), ${share} s, a level every ${rotate} s"
  started=$(date +%s)
  code=0
  "$sim" --data "$tree" --hrtf-dir "$build/hrtf" --script "$run.input" --until "$share" \
    --follow --rotate "$rotate" --stats 10 --seed $((seed + index)) \
    --bus-filter KTX_MESSAGE_LevelInited --trace "$run.trace" "${levels[@]}" \
    2>"$run.stderr" || code=$?
  echo "soak: exit $code after $(( $(date +%s) - started )) s of wall time (trace $run.trace)"
  if [ $code -ne 0 ] || grep -qE "Sanitizer|runtime error" "$run.stderr"; then
    status=1
    echo "soak: FAILED; the first lines of $run.stderr:"
    head -20 "$run.stderr"
    continue
  fi
  audio_files=$(find -L "$tree" -type f \( -name '*.wav' -o -name '*.m4a' \) | wc -l)
  cycle=$(python3 -c "print($rotate * ${#levels[@]})")
  python3 - "$run.trace" "$audio_files" "$max_slope" "$cycle" <<'PY' || status=1
import json, sys
trace, audio_files, max_slope = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
cycle = float(sys.argv[4])  # seconds for one pass over the tree's levels
stats, loads = [], 0
for line in open(trace):
    record = json.loads(line)
    if "stats" in record:
        stats.append(record["stats"])
    elif record.get("level") == "loaded":
        loads += 1
if not stats:
    sys.exit("soak: the trace holds no stats records")
end = stats[-1]["run"]
# Warm-up: the first pass over the levels fills the buffer cache and the source pool.
warm = [s for s in stats if s["run"] >= min(max(300.0, cycle), end / 2)]
slope = 0.0
if len(warm) >= 3 and "rss_kb" in warm[0]:
    n = len(warm)
    mx = sum(s["run"] for s in warm) / n
    my = sum(s["rss_kb"] for s in warm) / n
    sxx = sum((s["run"] - mx) ** 2 for s in warm)
    sxy = sum((s["run"] - mx) * (s["rss_kb"] - my) for s in warm)
    slope = 60.0 * sxy / sxx if sxx else 0.0  # kB per simulated minute
# Memory follows the level that is loaded, so the fairer growth figure compares each sample
# with the one a whole pass over the levels earlier, when the same level was playing.
by_time = {round(s["run"]): s.get("rss_kb", 0) for s in stats}
pairs = [(by_time[t] - by_time[round(t - cycle)]) for t in (round(s["run"]) for s in warm)
         if round(t - cycle) in by_time and t - cycle >= warm[0]["run"]]
matched = 60.0 * sum(pairs) / len(pairs) / cycle if pairs else None
peak = lambda key, rows: max(s[key] for s in rows)
rss = [s.get("rss_kb", 0) for s in stats]
print(f"soak: {end:.0f} s simulated, {loads} level loads, {len(stats)} samples; "
      f"sources max {peak('sources', stats)} (after warm-up {peak('sources', warm or stats)}), "
      f"in use max {max(s['sources'] - s['sources_free'] for s in stats)}, "
      f"buffers max {peak('buffers', stats)} of {audio_files} files, "
      f"live sounds max {peak('live_sounds', stats)}; "
      f"RSS {rss[0] // 1024} MB at start, {max(rss) // 1024} MB max, {rss[-1] // 1024} MB at end, "
      f"slope after warm-up {slope:+.1f} kB/min, "
      + (f"growth one pass apart {matched:+.1f} kB/min over {len(pairs)} pairs"
         if matched is not None else "too short for growth one pass apart"))
failures = []
if peak("sources", stats) > 256:
    failures.append("more OpenAL sources than OpenAL Soft's 256")
if peak("buffers", stats) > 2 * audio_files:
    failures.append("more buffers than the tree's sound files in both modes")
growth = matched if matched is not None else slope
if end >= 600 and growth > max_slope:
    failures.append(f"resident memory grows {growth:.0f} kB/min after warm-up")
if failures:
    sys.exit("soak: FAILED: " + "; ".join(failures))
PY
done
exit $status
