#!/usr/bin/env python3
"""Checks every translation catalogue against texts extracted afresh from the sources.

For the program's catalogues (po/LANG.po) and the game data's (gamedata/po/LANG.po), every text
the template has must be translated: present, not fuzzy, each form filled, the plural forms the
language's header declares, and the same {placeholders} as the English. msgfmt --check must
accept each file, and the templates kept in the tree must hold the texts the sources have.

Usage: check_catalogues.py SOURCE_ROOT
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

PLACEHOLDER = re.compile(r"\{([a-z_]+)\}")


def unquote(text):
    body = text.strip()[1:-1]
    out, i = [], 0
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            out.append(escapes.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def read_po(path):
    """The entries of a .po file: dicts with ctxt, id, plural, strs (index -> text), fuzzy."""
    entries, entry, field = [], None, None

    def finish():
        if entry is not None and "id" in entry:
            entries.append(entry)

    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    flags = []
    for number, line in enumerate(lines, 1):
        if line.startswith("#~"):
            continue
        if line.startswith("#,"):
            flags += [flag.strip() for flag in line[2:].split(",")]
            continue
        if line.startswith("#") or not line.strip():
            continue
        keyword, _, rest = line.partition(" ")
        if line.startswith('"'):
            if entry is None or field is None:
                raise ValueError(f"{path}:{number}: a string continues nothing")
            if isinstance(field, int):
                entry["strs"][field] += unquote(line)
            else:
                entry[field] += unquote(line)
            continue
        if keyword == "msgctxt" or (keyword == "msgid" and (entry is None or "id" in entry)):
            finish()
            entry = {"strs": {}, "fuzzy": "fuzzy" in flags, "line": number}
            flags = []
        match = re.match(r"msgstr\[(\d+)\]", keyword)
        if keyword == "msgctxt":
            entry["ctxt"], field = unquote(rest), "ctxt"
        elif keyword == "msgid":
            entry["id"], field = unquote(rest), "id"
        elif keyword == "msgid_plural":
            entry["plural"], field = unquote(rest), "plural"
        elif keyword == "msgstr":
            entry["strs"][0], field = unquote(rest), 0
        elif match:
            field = int(match.group(1))
            entry["strs"][field] = unquote(rest)
        else:
            raise ValueError(f"{path}:{number}: cannot read '{line}'")
    finish()
    return entries


def key(entry):
    return (entry.get("ctxt"), entry["id"])


def nplurals(header):
    match = re.search(r"nplurals\s*=\s*(\d+)", header)
    return int(match.group(1)) if match else None


def check(po_path, template):
    problems = []
    entries = read_po(po_path)
    by_key = {key(e): e for e in entries if e["id"]}
    header = next((e["strs"].get(0, "") for e in entries if e["id"] == ""), "")
    forms = nplurals(header)
    for wanted in template:
        if not wanted["id"]:
            continue
        name = repr(wanted["id"]) + (f" (context {wanted['ctxt']!r})" if wanted.get("ctxt") else "")
        found = by_key.get(key(wanted))
        if found is None:
            problems.append(f"missing: {name}")
            continue
        where = f"line {found['line']}: {name}"
        if found["fuzzy"]:
            problems.append(f"fuzzy, {where}")
        if "plural" in wanted:
            if "plural" not in found:
                problems.append(f"no plural forms, {where}")
                continue
            if forms is None:
                problems.append(f"the header declares no Plural-Forms, needed by {where}")
            elif sorted(found["strs"]) != list(range(forms)):
                problems.append(f"{len(found['strs'])} forms instead of {forms}, {where}")
            english = set(PLACEHOLDER.findall(wanted["plural"]))
        else:
            english = set(PLACEHOLDER.findall(wanted["id"]))
        for index, text in sorted(found["strs"].items()):
            if not text:
                problems.append(f"untranslated, {where}")
            elif set(PLACEHOLDER.findall(text)) != english:
                problems.append(f"placeholders {sorted(PLACEHOLDER.findall(text))} instead of "
                                f"{sorted(english)} in form {index}, {where}")
    return problems


def main():
    root = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as fresh:
        subprocess.run(["bash", os.path.join(root, "scripts", "extract_texts.sh"), root, fresh],
                       check=True)
        for folder, template_name in (("po", "moravel.pot"),
                                      ("gamedata/po", "moravel-levels.pot")):
            template = read_po(os.path.join(fresh, folder, template_name))
            kept = os.path.join(root, folder, template_name)
            if not os.path.exists(kept) or {key(e) for e in read_po(kept)} != {key(e) for e in template}:
                print(f"FAIL {folder}/{template_name}: not the texts the sources have now; "
                      f"run scripts/extract_texts.sh and merge the catalogues (msgmerge -U)")
                failures += 1
            catalogues = sorted(glob.glob(os.path.join(root, folder, "*.po")))
            for po_path in catalogues:
                shown = os.path.relpath(po_path, root)
                checked = subprocess.run(["msgfmt", "--check", "-o", os.devnull, po_path],
                                         capture_output=True, text=True)
                problems = check(po_path, template)
                if checked.returncode != 0:
                    problems.append("msgfmt --check: " + checked.stderr.strip())
                for problem in problems:
                    print(f"FAIL {shown}: {problem}")
                failures += len(problems)
                if not problems:
                    print(f"ok   {shown}: {sum(1 for e in template if e['id'])} texts")
    if failures:
        print(f"{failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
