#!/usr/bin/env bash
# The check of the Windows pass's skip lists (scripts/check_skipped_cases.cmake) on lists of our
# own, against two stand-in test programs that print listings as GoogleTest does (one with Wine's
# line endings): a list whose every entry names a case passes, and each kind of stale entry fails
# the check, which names it and nothing else. The real lists are checked by windows_skipped_cases.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/moravel-skips-XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%s\n' 'Running main() from gtest_main.cc' 'Host.' '  EnvironmentTellsUnsetFromEmpty' \
  '  FactsPerPlatform' 'Fixtures/RunPictureTest.' \
  '  ShowsEveryStepAndTriggerOfTheRun/walk  # GetParam() = walk' >"$work/first.txt"
printf '%s\r\n' 'Running main() from gtest_main.cc' 'Typed/0.  # TypeParam = int' '  Works' \
  'Paths.' '  TemporaryFolderCounts' >"$work/second.txt"
for listing in first second; do
  printf '[ "$1" = --gtest_list_tests ] && cat %s/%s.txt\n' "$work" "$listing" >"$work/$listing.sh"
done
printf '%s\n' "$work/first.sh" "$work/second.sh" >"$work/programs.txt"
printf 'exit 3\n' >"$work/broken.sh"
printf '%s\n' "$work/first.sh" "$work/broken.sh" >"$work/broken_programs.txt"
touch "$work/left_out_test.cpp"

good=(Host.EnvironmentTellsUnsetFromEmpty
  Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/walk
  Typed/0.Works
  Paths.TemporaryFolderCounts
  'Host.Facts*'
  'Host.FactsPerPlatfor?')

failures=0
# check NAME EXPECTED_STATUS PROGRAMS_FILE 'STALE...' -- ENTRY...: runs the check with the good
# entries and ENTRY; a failing check must name exactly the STALE entries.
check() {
  local name=$1 expected=$2 programs=$3 stale=$4
  shift 5
  printf '%s\n' "${good[@]}" "$@" | grep -v "^$work/" >"$work/cases.txt" || true
  { echo "$work/left_out_test.cpp"; printf '%s\n' "$@" | grep "^$work/" || true; } >"$work/paths.txt"
  local status=0 output
  output=$(cmake -DCASES="$work/cases.txt" -DPATHS="$work/paths.txt" -DPROGRAMS="$programs" \
    -DEMULATOR=sh -P "$root/scripts/check_skipped_cases.cmake" 2>&1) || status=$?
  local fault=""
  if [ "$expected" = pass ] && [ $status -ne 0 ]; then fault="failed"; fi
  if [ "$expected" = fail ] && [ $status -eq 0 ]; then fault="passed"; fi
  for entry in $stale; do
    grep -qF -- "$entry" <<<"$output" || fault="$fault; did not name $entry"
  done
  for entry in "${good[@]}"; do
    if grep -qF -- "  $entry (" <<<"$output"; then fault="$fault; named the good $entry"; fi
  done
  if [ -n "$fault" ]; then
    echo "FAIL $name: $fault"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "every entry names a case" pass "$work/programs.txt" "" --
check "a renamed case" fail "$work/programs.txt" "Host.EnvironmentTellsUnsetFromEmptyAgain" -- \
  Host.EnvironmentTellsUnsetFromEmptyAgain
check "a parameter the suite lacks" fail "$work/programs.txt" \
  "Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/trip" -- \
  Fixtures/RunPictureTest.ShowsEveryStepAndTriggerOfTheRun/trip
check "a suite alone, no case" fail "$work/programs.txt" "Host" -- Host
check "a wildcard that matches nothing" fail "$work/programs.txt" "Host.Gone*" -- 'Host.Gone*'
check "a dot is no wildcard" fail "$work/programs.txt" "Host.Facts.erPlatform" -- \
  Host.Facts.erPlatform
check "two stale among good ones" fail "$work/programs.txt" "Old.One Old.Two" -- Old.One Old.Two
check "a left-out file that is gone" fail "$work/programs.txt" "$work/renamed_test.cpp" -- \
  "$work/renamed_test.cpp"
check "a program that cannot list" fail "$work/broken_programs.txt" "broken.sh" --

[ $failures -eq 0 ] || { echo "skipped_cases_check_test: $failures failure(s)"; exit 1; }
echo "skipped_cases_check_test: ok"
