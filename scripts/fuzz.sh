#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), one after another, with clang-14's
# libFuzzer, AddressSanitizer and UBSan, in a build folder of its own (build-fuzz).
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
for target in "${targets[@]}"; do
  corpus=$corpus_root/$target
  seeds=$build/seeds/$target
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  case $target in
    tiled) content_seeds '*.json' "$seeds" ;;
    playlist) content_seeds '*.sexp' "$seeds" ;;
    hub_list) content_seeds '*.plist' "$seeds" ;;
  esac
  inputs=("$corpus" "$seeds")
  for d in "fuzz/seeds/$target" "fuzz/regressions/$target"; do [ -d "$d" ] && inputs+=("$d"); done
  options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048
           -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  log=$build/logs/$target.log
  echo "fuzz: $target for ${seconds} s (log $log)"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1; then
    status=1
    echo "fuzz: $target FAILED; the input is in $build/artifacts:"
    grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -5 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  entries=$(find "$corpus" -type f | wc -l)
  summary+=("$(printf '%-14s %12s runs  cov %6s  ft %6s  corpus %6s' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$entries")")
done

printf '%s\n' "${summary[@]}"
exit $status
