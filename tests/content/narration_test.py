#!/usr/bin/env python3
"""The spoken lines in other languages, on real files and real tools: the template that
scripts/extract_texts.sh writes, the plan read from a catalogue (msgfmt), and translated lines
spoken by espeak-ng and encoded by FFmpeg as the content build runs them, against English lines
made by the content maker itself."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CONTENT = os.path.join(ROOT, "content")
sys.path.insert(0, CONTENT)
import make_sound  # noqa: E402
import narration  # noqa: E402

MAKER = os.path.join(CONTENT, "make_sound.py")
NARRATION = os.path.join(CONTENT, "narration.py")
MANIFEST = os.path.join(CONTENT, "sounds.txt")

# Two lines of a manifest of the test's own, with a sound that is not speech between them.
LINES = [
    'mv1/cutscenes/run.m4a  speech narrator "Run now. The hound is awake."',
    "mv1/sfx/clank.m4a  wall",
    'mv1/spatialized/call.m4a  voiceloop child 1.5 "Is someone there?"',
]
GERMAN = {
    "Run now. The hound is awake.": "Lauf jetzt. Der Hund ist wach.",
    "Is someone there?": "Ist da jemand?",
}
# The English text of each spoken file.
ENGLISH = {"mv1/cutscenes/run.m4a": "Run now. The hound is awake.",
           "mv1/spatialized/call.m4a": "Is someone there?"}


def po_text(entries, fuzzy=()):
    out = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', ""]
    for english, translated in entries.items():
        if english in fuzzy:
            out.append("#, fuzzy")
        out += [f"msgid {narration.po_quoted(english)}",
                f"msgstr {narration.po_quoted(translated)}", ""]
    return "\n".join(out)


def decoded_length(path):
    return len(narration.decoded(path))


class Catalogues(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="moravel-narration-test-")
        self.manifest = os.path.join(self.dir, "sounds.txt")
        with open(self.manifest, "w", encoding="utf-8") as f:
            f.write("\n".join(LINES) + "\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def plan(self, po_entries, fuzzy=()):
        po = os.path.join(self.dir, "de.po")
        with open(po, "w", encoding="utf-8") as f:
            f.write(po_text(po_entries, fuzzy))
        done = subprocess.run([sys.executable, NARRATION, "--plan", self.manifest,
                               os.path.join(self.dir, "recipes"), os.path.join(self.dir, "locale"),
                               "de=" + po], capture_output=True, text=True, check=True)
        return [line.split("|") for line in done.stdout.splitlines() if line]

    def test_the_template_names_every_spoken_line_its_file_and_its_voice(self):
        out = os.path.join(self.dir, "tree")
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "extract_texts.sh"), ROOT, out],
                       check=True, capture_output=True)
        with open(os.path.join(out, "gamedata", "po", "moravel-levels.pot"), encoding="utf-8") as f:
            template = f.read()
        spoken = narration.spoken_lines(MANIFEST)
        self.assertGreater(len(spoken), 40)
        for line in spoken:
            entry = f'voice "{line.voice}"'
            at = template.find(f"msgid {narration.po_quoted(line.text)}\n")
            self.assertGreater(at, 0, line.text)
            comments = template[template.rfind("\n\n", 0, at): at]
            self.assertIn(f"#. Sound {line.rel}, {entry}", comments)
        # The level titles are still there.
        self.assertIn('msgid "level one: The Lantern Room"', template)
        subprocess.run(["msgfmt", "--check", "-o", os.devnull,
                        os.path.join(out, "gamedata", "po", "moravel-levels.pot")], check=True,
                       capture_output=True)

    def test_only_confirmed_translations_of_spoken_lines_are_made(self):
        cases = [
            # (catalogue, fuzzy entries, the files planned)
            (GERMAN, (), ["mv1/cutscenes/run.m4a", "mv1/spatialized/call.m4a"]),
            (GERMAN, ("Is someone there?",), ["mv1/cutscenes/run.m4a"]),
            ({"Run now. The hound is awake.": ""}, (), []),
        ]
        for entries, fuzzy, files in cases:
            with self.subTest(entries=entries, fuzzy=fuzzy):
                planned = self.plan(entries, fuzzy)
                self.assertEqual([rel for _, rel, _ in planned], files)
                for language, rel, recipe in planned:
                    self.assertEqual(language, "de")
                    with open(recipe, encoding="utf-8") as f:
                        self.assertEqual(f.read().split("\n")[2], GERMAN[ENGLISH[rel]])

    def test_a_recipe_is_rewritten_only_when_its_translation_changes(self):
        recipe = self.plan(GERMAN)[0][2]
        os.utime(recipe, (1, 1))
        self.plan(GERMAN)
        self.assertEqual(os.stat(recipe).st_mtime, 1)
        self.plan({**GERMAN, "Run now. The hound is awake.": "Renn! Der Hund ist wach."})
        self.assertNotEqual(os.stat(recipe).st_mtime, 1)

    def test_a_translation_taken_back_takes_its_file_with_it(self):
        made = os.path.join(self.dir, "locale", "de", "mv1", "spatialized", "call.m4a")
        os.makedirs(os.path.dirname(made))
        open(made, "wb").close()
        self.plan({"Run now. The hound is awake.": GERMAN["Run now. The hound is awake."]})
        self.assertFalse(os.path.exists(made))


class Speaking(unittest.TestCase):
    """English lines made once by the content maker, then their German ones."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="moravel-narration-speak-")
        cls.data = os.path.join(cls.dir, "data")
        for number, line in enumerate(LINES):
            if " wall" in line:
                continue
            recipe = os.path.join(cls.dir, f"english{number}.txt")
            with open(recipe, "w", encoding="utf-8") as f:
                f.write(line + "\n")
            subprocess.run([sys.executable, MAKER, recipe, cls.data], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def make(self, line, translated):
        recipe = os.path.join(self.dir, "de.txt")
        with open(recipe, "w", encoding="utf-8") as f:
            f.write(f"de\n{line}\n{translated}\n")
        return subprocess.run([sys.executable, NARRATION, recipe, self.data,
                               os.path.join(self.dir, "locale")], capture_output=True, text=True)

    def test_a_translated_line_lasts_as_long_as_the_english_one(self):
        for line, rel in ((LINES[0], "mv1/cutscenes/run.m4a"),
                          (LINES[2], "mv1/spatialized/call.m4a")):
            with self.subTest(rel=rel):
                done = self.make(line, GERMAN[ENGLISH[rel]])
                self.assertEqual(done.returncode, 0, done.stderr)
                made = os.path.join(self.dir, "locale", "de", rel)
                english = decoded_length(os.path.join(self.data, rel))
                self.assertEqual(decoded_length(made), english)
                peak_db = narration.peak_of(narration.decoded(made))
                self.assertLess(peak_db, make_sound.PEAK_LIMIT)

    def test_a_longer_translation_is_spoken_faster_to_fit(self):
        # A few words more than the English: at the narrator's own pace it would not fit.
        longer = "Lauf jetzt sofort. Der Hund ist wach geworden."
        room = decoded_length(os.path.join(self.data, "mv1/cutscenes/run.m4a"))
        path = os.path.join(self.dir, "probe.wav")
        _, pace, pitch = make_sound.VOICES["narrator"]
        rate, frames = narration.espeak("de", pace, pitch, longer, path)
        self.assertGreater(narration.spoken_length(rate, frames), room)
        line = narration.Spoken(LINES[0], "mv1/cutscenes/run.m4a", "speech", "narrator", longer, 0)
        self.assertGreater(narration.fitting_pace(line, "de", room, path), pace)
        done = self.make(LINES[0], longer)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_translation_that_cannot_fit_stops_the_build_and_says_why(self):
        endless = " ".join(["Der Hund ist wach und läuft durch den ganzen Hof."] * 4)
        done = self.make(LINES[0], endless)
        self.assertEqual(done.returncode, 1)
        self.assertIn("mv1/cutscenes/run.m4a in de", done.stderr)
        self.assertIn("shorten it in gamedata/po/de.po", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "locale", "de", "mv1", "cutscenes",
                                                     "run.m4a.part")))


if __name__ == "__main__":
    unittest.main()
