#!/usr/bin/env bash
# CI's short fuzzing pass: every target for MORAVEL_FUZZ_CI_SECONDS (default 10) from the seeds
# and the saved regression inputs alone, in a fresh corpus, so that a reader which crashes or
# hangs again on a known input fails the run. Hangs count from 5 s here: CI machines are busy.
# MORAVEL_FUZZ_CI_SKIP names targets to leave out (none by default).
set -euo pipefail
cd "$(dirname "$0")/.."
skip=" ${MORAVEL_FUZZ_CI_SKIP-} "
targets=()
for source in fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  [ "$name" = fuzz_support ] && continue
  [[ "$skip" == *" $name "* ]] && { echo "fuzz_ci: $name skipped"; continue; }
  targets+=("$name")
done
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
MORAVEL_FUZZ_CORPUS=$corpus MORAVEL_FUZZ_TIMEOUT=${MORAVEL_FUZZ_TIMEOUT:-5} \
  bash scripts/fuzz.sh "${MORAVEL_FUZZ_CI_SECONDS:-10}" "${targets[@]}"
