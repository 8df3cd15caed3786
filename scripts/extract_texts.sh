#!/usr/bin/env bash
# Extracts the texts to translate into the two templates translators start from:
#   po/moravel.pot                  every text the programs say or print (tr, trc, trn, N_);
#   gamedata/po/moravel-levels.pot  the level titles (L_ in src/shell/titles.cpp), the hub
#                                   list's names (altName), the maps' spokenName values and the
#                                   campaign's spoken lines (the speech and voiceloop recipes of
#                                   content/sounds.txt, each with its sound file and voice).
# Usage: scripts/extract_texts.sh [SOURCE_ROOT] [OUT_FOLDER]; OUT_FOLDER (default: the tree
# itself) receives po/ and gamedata/po/, so a test can extract beside the tree.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
out=${2:-$root}
mkdir -p "$out/po" "$out/gamedata/po"
cd "$root"

common=(--force-po --from-code=UTF-8 --add-comments=TRANSLATORS: --package-name=Moravel --no-wrap
        --sort-by-file --add-location=file --msgid-bugs-address=translations@moravel.invalid)

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'src/*.mm' 'apps/*.cpp' 2>/dev/null ||
                       find src apps -name '*.cpp' -o -name '*.h' | sort)
xgettext "${common[@]}" --language=C++ --keyword --keyword=tr --keyword=trc:1c,2 \
  --keyword=trn:1,2 --keyword=N_ --keyword=NC_:1c,2 -o "$out/po/moravel.pot" "${sources[@]}"

# The game data's texts: the titles the program keeps for the shipped levels, then the hub list.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
xgettext "${common[@]}" --language=C++ --keyword --keyword=L_ -o "$tmp/titles.pot" \
  src/shell/titles.cpp
python3 - "$root/gamedata/Exports/Moravel_hubList.plist" "$tmp/hub.pot" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    hub = plistlib.load(f)
def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
lines = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', ""]
for key in sorted(hub, key=lambda k: (hub[k].get("positionInMenu", 0), k)):
    name = hub[key].get("altName", "")
    if name:
        lines += [f"#: Exports/Moravel_hubList.plist:{key}", f"msgid {quoted(name)}", 'msgstr ""', ""]
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
PY
# The names the spoken direction says for things to find (spokenName), map by map.
python3 - "$root/gamedata/Exports/Moravel" "$tmp/names.pot" <<'PY'
import glob, json, os, sys
def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
def objects(layers):
    for layer in layers:
        yield from layer.get("objects", [])
        yield from objects(layer.get("layers", []))
seen = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    with open(path, encoding="utf-8") as f:
        level = json.load(f)
    for thing in objects(level.get("layers", [])):
        for prop in thing.get("properties", []):
            if prop.get("name") == "spokenName" and str(prop.get("value", "")).strip():
                seen.setdefault(str(prop["value"]), os.path.basename(path))
lines = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', ""]
for name, where in seen.items():
    lines += [f"#. The name the spoken direction says for a thing to find.",
              f"#: Exports/Moravel/{where}", f"msgid {quoted(name)}", 'msgstr ""', ""]
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
PY
python3 "$root/content/narration.py" --pot "$root/content/sounds.txt" "$tmp/narration.pot"
msgcat --no-wrap --use-first -o "$out/gamedata/po/moravel-levels.pot" "$tmp/titles.pot" "$tmp/hub.pot" \
  "$tmp/names.pot" "$tmp/narration.pot"
