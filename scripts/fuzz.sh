#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), as many at once as there are cores, with
# clang-14's libFuzzer, AddressSanitizer and UBSan, in a build folder of its own (build-fuzz).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target starts from the seeds in the repository (fuzz/seeds, fuzz/regressions and the
# level exports and playlists of the test fixtures and the game data) and adds what it finds to
# its own corpus, kept out of the repository in build-fuzz/corpus/TARGET (git ignores build*/;
# MORAVEL_FUZZ_CORPUS=DIR puts it elsewhere). An input that crashes, takes over
# MORAVEL_FUZZ_TIMEOUT seconds (default 1) or grows past 2 GB is saved in build-fuzz/artifacts
# and makes the script fail. The last line of each target's log gives executions and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
timeout=${MORAVEL_FUZZ_TIMEOUT:-1}
build=${MORAVEL_FUZZ_BUILD:-$root/build-fuzz}
corpus_root=${MORAVEL_FUZZ_CORPUS:-$build/corpus}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = fuzz_support ] || targets+=("$name")
  done
fi

# Inputs are written to files as the program would read them; a memory-backed folder keeps the
# progress target's forced writes cheap.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Seeds of the targets whose inputs are content files, gathered from the fixtures and game data.
content_seeds() {
  local pattern=$1 into=$2
  mkdir -p "$into"
  local dirs=()
  for d in tests/fixtures gamedata; do [ -d "$d" ] && dirs+=("$d"); done
  [ ${#dirs[@]} -eq 0 ] && return 0
  find "${dirs[@]}" -type f -name "$pattern" -size -200k | while read -r file; do
    cp "$file" "$into/$(echo "$file" | tr '/#' '__')"
  done
}

status=0
summary=()
mkdir -p "$build/artifacts" "$build/logs"
# One target: fuzzes it, writes its summary line to its .summary file; fails when it crashed.
fuzz_target() {
  local target=$1
  local corpus=$corpus_root/$target
  local seeds=$build/seeds/$target
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  case $target in
    tiled) content_seeds '*.json' "$seeds" ;;
    playlist) content_seeds '*.sexp' "$seeds" ;;
    hub_list) content_seeds '*.plist' "$seeds" ;;
  esac
  local inputs=("$corpus" "$seeds") d
  for d in "fuzz/seeds/$target" "fuzz/regressions/$target"; do [ -d "$d" ] && inputs+=("$d"); done
  local options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  local log=$build/logs/$target.log result=0
  echo "fuzz: $target for ${seconds} s (log $log)"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1; then
    result=1
    echo "fuzz: $target FAILED; the input is in $build/artifacts:"
    grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -5 || true
  fi
  local runs line cov ft entries
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  entries=$(find "$corpus" -type f | wc -l)
  printf '%-14s %12s runs  cov %6s  ft %6s  corpus %6s\n' "$target" "${runs:-?}" "${cov:-?}" \
    "${ft:-?}" "$entries" >"$build/logs/$target.summary"
  return $result
}

# A fuzzer uses one core: as many targets run at once as there are cores
# (MORAVEL_FUZZ_JOBS), each for the whole of its time.
at_once=${MORAVEL_FUZZ_JOBS:-$(nproc)}
running=()
for target in "${targets[@]}"; do
  fuzz_target "$target" &
  running+=($!)
  if [ ${#running[@]} -ge "$at_once" ]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do summary+=("$(cat "$build/logs/$target.summary")"); done

printf '%s\n' "${summary[@]}"
exit $status
