#!/usr/bin/env bash
# The project's two map editor commands, on the map the editor shows:
#   moravel-command.sh lint MAP.json   checks the level with moravel-lint;
#   moravel-command.sh play MAP.json   plays it in moravel-sim (with its walkthrough from
#                                      content/walkthroughs when there is one) and writes
#                                      MAP.wav, MAP.svg (the picture of the run) and MAP.jsonl
#                                      (the trace) beside the map.
# The programs come from $MORAVEL_BUILD, else the build folder of this checkout, else the PATH.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tree="$(dirname "$here")"
build="${MORAVEL_BUILD:-$tree/build}"

usage() {
    echo "usage: moravel-command.sh lint|play MAP.json" >&2
    exit 2
}

program() {
    if [ -x "$build/$1" ]; then
        echo "$build/$1"
    elif command -v "$1" > /dev/null; then
        command -v "$1"
    else
        echo "moravel-command.sh: $1 is neither in $build nor on the PATH; build it first" >&2
        exit 2
    fi
}

[ $# -eq 2 ] || usage
map="$2"
case "$map" in
    *.json) ;;
    *)
        echo "moravel-command.sh: $map is not a JSON map; save the map as JSON in Exports/Moravel" >&2
        exit 2
        ;;
esac

case "$1" in
    lint)
        exec "$(program moravel-lint)" "$map"
        ;;
    play)
        sim="$(program moravel-sim)"
        stem="$(basename "$map" .json)"
        out="$(dirname "$map")/$stem"
        args=(--trace "$out.jsonl" --wav "$out.wav" --map "$out.svg")
        # A walkthrough plays until the level ends; without one the player stands for a minute.
        if [ -f "$tree/content/walkthroughs/$stem.txt" ]; then
            args+=(--script "$tree/content/walkthroughs/$stem.txt" --until "${MORAVEL_PLAY_UNTIL:-600}")
        else
            args+=(--until "${MORAVEL_PLAY_UNTIL:-60}")
        fi
        if [ -f "$build/hrtf/moravel_ircam_1050.mhr" ]; then
            args+=(--hrtf-dir "$build/hrtf")
        fi
        ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}" "$sim" "${args[@]}" "$map"
        echo "Wrote $out.wav, $out.svg and $out.jsonl"
        ;;
    *)
        usage
        ;;
esac
