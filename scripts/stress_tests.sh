#!/usr/bin/env bash
# The suite, again and again: builds the plain build folder, then runs the whole plain suite N
# times (default 5) with four tests at once, more than these machines have cores, so that a test
# that leans on timing, on a shared file or on another test fails here and not once in a while
# elsewhere. Prints each run's time and failures, keeps each run's output, and exits non-zero when
# any run failed.
#
#   scripts/stress_tests.sh [N]
#
# MORAVEL_STRESS_BUILD: the configured build folder (default build); MORAVEL_STRESS_JOBS: tests
# at once (default 4). Each run's output goes to BUILD/stress/run_K.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/stress_tests.sh [N]   (N, the number of runs, at least 1)" >&2
  exit 2
fi
build=${MORAVEL_STRESS_BUILD:-build}
jobs=${MORAVEL_STRESS_JOBS:-4}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "stress: $build is not a configured build folder; configure it as the README says" >&2
  exit 2
fi

export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cmake --build "$build" -j "$(nproc)"

out=$build/stress
mkdir -p "$out"
failed_runs=0
failed_tests=0
total=0
for run in $(seq 1 "$runs"); do
  log=$out/run_$run.txt
  start=$(date +%s.%N)
  status=0
  ctest --test-dir "$build" -j "$jobs" --output-on-failure >"$log" 2>&1 || status=$?
  elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  total=$(awk -v a="$total" -v b="$elapsed" 'BEGIN { printf "%.1f", a + b }')
  # "97% tests passed, 3 tests failed out of 120"
  failures=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$log" | tail -n 1)
  failures=${failures:-0}
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    failed_tests=$((failed_tests + failures))
    echo "run $run/$runs: FAILED ($failures tests) in ${elapsed} s; see $log"
    sed -n '/The following tests FAILED/,$p' "$log"
  else
    echo "run $run/$runs: passed in ${elapsed} s"
  fi
done

mean=$(awk -v a="$total" -v n="$runs" 'BEGIN { printf "%.1f", a / n }')
echo "stress: $runs runs with ctest -j$jobs, $failed_runs failed ($failed_tests failed tests in all), mean ${mean} s a run"
[ "$failed_runs" -eq 0 ]
