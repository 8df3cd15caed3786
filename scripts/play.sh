#!/usr/bin/env bash
# Plays Moravel from a fresh clone: installs what is missing, builds the game and its HRTF data
# set, and starts it on the default content. Optional argument: a level to start at (mv1_5).
# Opens the default audio device, so put your headphones on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

if [ ! -f build/build.ninja ] && [ ! -f build/Makefile ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$(nproc)" --target moravel_program hrtf_data content
exec build/moravel "$@"
