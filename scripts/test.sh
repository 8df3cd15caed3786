#!/usr/bin/env bash
# The one test command: installs what is missing, checks that every C++ file is formatted,
# builds, and runs the whole suite, first in the plain build (with the Debian package built from it
# and tested), then once more with AddressSanitizer and UBSan, the threaded units once with
# ThreadSanitizer, and last the Windows build under
# Wine (scripts/test_windows.sh). MORAVEL_SKIP_DEB, _FUZZ, _SANITIZE, _THREADS and _WINDOWS=1
# leave a pass out while iterating.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Style is never a review topic: an unformatted tracked file fails the run before anything builds.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

jobs=$(nproc)
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# A machine that ran the suite before compiles only what changed, from whatever folder the clone
# is in: paths under the checkout are hashed relative to it, and the working folder not at all.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
fi
# Each pass says when it ends, counted from the start of the run.
phase() { echo "test: $1 done at $((SECONDS / 60)) min $((SECONDS % 60)) s"; }

# The Windows pass's libraries need nothing from the Linux passes: on a machine without them in its
# cache they are cross-built in the background from the start, one job at a time beside the Linux
# passes. Their progress goes to a log that is shown when the Windows pass begins; a cached set
# makes this a no-op, and a set left half-built is taken up where it stopped. In a session of its
# own, so that an early exit stops it whole.
deps_pid=""
deps_log=$(mktemp "${TMPDIR:-/tmp}/moravel-windows-deps-XXXXXX")
stop_deps() {
  if [ -n "$deps_pid" ]; then kill -- -"$deps_pid" 2>/dev/null || true; fi
  rm -f "$deps_log"
}
trap stop_deps EXIT
if [ "${MORAVEL_SKIP_WINDOWS:-0}" != "1" ]; then
  MORAVEL_JOBS=1 setsid bash scripts/windows_deps.sh >"$deps_log" 2>&1 &
  deps_pid=$!
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_WERROR=ON "${launcher[@]}"
cmake --build build -j "$jobs"
phase "plain build"
bash scripts/check_windows.sh
ctest --test-dir build --output-on-failure -j "$jobs"
phase "plain tests"
# The Debian package, made from this build, checked, installed, played and purged.
# (Each step on a line of its own: under set -e, a failure on the left of && would be ignored.)
if [ "${MORAVEL_SKIP_DEB:-0}" != "1" ]; then
  bash scripts/test_deb.sh build
  phase "package"
fi
# Every reader of outside data, fuzzed briefly from its seeds and the inputs that once crashed it.
if [ "${MORAVEL_SKIP_FUZZ:-0}" != "1" ]; then
  bash scripts/fuzz_ci.sh
  phase "fuzzing"
fi

if [ "${MORAVEL_SKIP_SANITIZE:-0}" != "1" ]; then
  # The campaign's sounds are the plain build's, already made.
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORAVEL_CONTENT=OFF \
    -DMORAVEL_SANITIZE=ON -DMORAVEL_WERROR=ON -DMORAVEL_BENCH=OFF "${launcher[@]}"
  cmake --build build-sanitize -j "$jobs"
  phase "sanitizer build"
  # The end-to-end runs of the whole campaign, which the plain build has just run, take a third of
  # this pass under the sanitizers; the soak and every unit's tests still run here.
  e2e='^(AtmosphereTest\.EveryLevelEndMenuPlaysTheLevelsAtmosphere|CampaignTest\.FollowPlaysFromTheFirstLevelToTheEndOfTheGame|CampaignTest\.EveryWalkthroughEndsItsLevelAndShowsItsMechanisms|CampaignPlacement\.EveryPlacedSoundReachesItsFloorAtTheSide|PackagedGame\.PlaysWithRealKeysAndStopsWhenTheWindowCloses)$'
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E "$e2e"
  phase "sanitizer tests"
fi

# The code that runs off the frame thread (decode workers, a device change's decoding), built
# with ThreadSanitizer: those units' tests only (tests/threads/CMakeLists.txt).
if [ "${MORAVEL_SKIP_THREADS:-0}" != "1" ]; then
  cmake -S tests/threads -B build-threads -G Ninja -DMORAVEL_NATIVE_BUILD="$PWD/build" \
    "${launcher[@]}"
  cmake --build build-threads -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/threads/tsan.supp" \
    ctest --test-dir build-threads --output-on-failure -j "$jobs"
  phase "thread sanitizer tests"
fi

# The Windows programs, cross-built here with MinGW-w64, tested under Wine.
if [ "${MORAVEL_SKIP_WINDOWS:-0}" != "1" ]; then
  if ! wait "$deps_pid"; then
    echo "test: the Windows libraries failed in the background; the Windows pass builds what is left"
  fi
  deps_pid=""
  cat "$deps_log"
  MORAVEL_JOBS=$jobs bash scripts/test_windows.sh
  phase "Windows pass"
fi
