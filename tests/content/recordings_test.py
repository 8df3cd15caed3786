#!/usr/bin/env python3
"""The recorded sounds' machinery on real files: a .deb built here with dpkg-deb, recordings
written as WAV files, the content maker run as the build runs it (FFmpeg's encoder and decoder).
Nothing here reaches the network: the one step that would, apt-get's download, is replaced by
a copy of the local package."""

import math
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = os.path.join(HERE, "..", "..", "content")
sys.path.insert(0, CONTENT)
import recordings  # noqa: E402

MAKER = os.path.join(CONTENT, "make_sound.py")
SOUNDS = "usr/share/games/fixture/sounds"


def write_step(path, seed, rate=44100):
    """A footstep-like recording: a noise burst with a fast rise and a short decay."""
    rng = random.Random(seed)
    frames = bytearray()
    for i in range(int(0.25 * rate)):
        env = min(1.0, i / 20) * math.exp(-i / (0.04 * rate))
        frames += struct.pack("<h", int(12000 * env * rng.uniform(-1, 1)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def build_deb(folder, files):
    """A real binary package holding `files` (path inside the package -> writer of the file)."""
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write("Package: fixture-sounds\nVersion: 1.0-1\nArchitecture: all\n"
                "Maintainer: Nobody <nobody@example.org>\nDescription: test sounds\n")
    for path, make in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        make(target)
    deb = os.path.join(folder, "fixture-sounds_1.0-1_all.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, deb], check=True,
                   stdout=subprocess.DEVNULL)
    return deb


def text(content):
    def make(path):
        with open(path, "w") as f:
            f.write(content)
    return make


class Cache(unittest.TestCase):
    """Each test with a cache folder of its own."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="recordings-test-")
        self.old_cache = os.environ.get("XDG_CACHE_HOME")
        os.environ["XDG_CACHE_HOME"] = os.path.join(self.tmp, "cache")
        self.real_download = recordings.download

    def tearDown(self):
        recordings.download = self.real_download
        if self.old_cache is None:
            os.environ.pop("XDG_CACHE_HOME", None)
        else:
            os.environ["XDG_CACHE_HOME"] = self.old_cache
        shutil.rmtree(self.tmp)

    def package(self):
        """The fixture package, with two steps, a name a shell would act on, and its copyright."""
        return build_deb(os.path.join(self.tmp, "deb"), {
            f"{SOUNDS}/step.1.wav": lambda p: write_step(p, 1),
            f"{SOUNDS}/step.2.wav": lambda p: write_step(p, 2),
            f"{SOUNDS}/$(touch pwned) step.wav": lambda p: write_step(p, 3),
            f"{SOUNDS}/unused.wav": lambda p: write_step(p, 4),
            "usr/share/doc/fixture-sounds/copyright": text("Files: *\nLicense: CC0-1.0\n"),
        })

    def serve(self, deb):
        """apt-get's download replaced by a copy of `deb`; counts the calls."""
        self.downloads = 0

        def download(package, version, suite, work):
            self.downloads += 1
            os.makedirs(os.path.join(work, "download"))
            got = os.path.join(work, "download", os.path.basename(deb))
            shutil.copy(deb, got)
            return got
        recordings.download = download

    def manifest(self, lines):
        path = os.path.join(self.tmp, "sounds.txt")
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        return path

    def pins(self, sha256):
        path = os.path.join(self.tmp, "packages.txt")
        with open(path, "w") as f:
            f.write(f"fixture-sounds 1.0-1 all bookworm {sha256}\n")
        return path


def record_line(out, licence="CC0-1.0", files=("step.1.wav",), category="step", extra=""):
    layers = " ".join(shlex.quote(f"file={SOUNDS}/{f}") for f in files)
    return (f"{out}  record {category} fixture-sounds=1.0-1 {licence} \"A. Recordist\" "
            f"{layers} {extra}").rstrip()


class Fetch(Cache):
    def test_pinned_package_is_fetched_once_and_only_used_files_unpacked(self):
        deb = self.package()
        self.serve(deb)
        manifest = self.manifest([
            record_line("mv1/a.m4a", files=("step.1.wav", "$(touch pwned) step.wav")),
            record_line("mv1/b.m4a", files=("step.2.wav",)),
        ])
        stamp = os.path.join(self.tmp, "stamp")
        cwd = os.getcwd()
        os.chdir(self.tmp)
        try:
            recordings.fetch(manifest, self.pins(recordings.sha256_of(deb)), stamp)
            recordings.fetch(manifest, self.pins(recordings.sha256_of(deb)), stamp)
        finally:
            os.chdir(cwd)
        self.assertEqual(self.downloads, 1)
        for name in ("step.1.wav", "step.2.wav", "$(touch pwned) step.wav"):
            self.assertTrue(os.path.isfile(recordings.unpacked(
                "fixture-sounds", "1.0-1", f"{SOUNDS}/{name}")), name)
        self.assertFalse(os.path.exists(recordings.unpacked(
            "fixture-sounds", "1.0-1", f"{SOUNDS}/unused.wav")))
        self.assertTrue(os.path.isfile(recordings.unpacked(
            "fixture-sounds", "1.0-1", "usr/share/doc/fixture-sounds/copyright")))
        # The file name was never handed to a shell.
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "pwned")))

    def test_a_package_that_is_not_the_pinned_one_is_refused_and_not_kept(self):
        deb = self.package()
        self.serve(deb)
        manifest = self.manifest([record_line("mv1/a.m4a")])
        with self.assertRaisesRegex(recordings.RecordingError, "not the pinned"):
            recordings.fetch(manifest, self.pins("0" * 64), os.path.join(self.tmp, "stamp"))
        folder = recordings.package_folder("fixture-sounds", "1.0-1")
        self.assertEqual([n for n in os.listdir(folder) if n.endswith(".deb")], [])
        self.assertFalse(os.path.exists(os.path.join(folder, "files")))

    def test_a_cached_package_that_changed_is_fetched_again(self):
        deb = self.package()
        self.serve(deb)
        manifest = self.manifest([record_line("mv1/a.m4a")])
        pins = self.pins(recordings.sha256_of(deb))
        stamp = os.path.join(self.tmp, "stamp")
        recordings.fetch(manifest, pins, stamp)
        cached = os.path.join(recordings.package_folder("fixture-sounds", "1.0-1"),
                              "fixture-sounds_1.0-1_all.deb")
        with open(cached, "ab") as f:
            f.write(b"tampered")
        recordings.fetch(manifest, pins, stamp)
        self.assertEqual(self.downloads, 2)
        self.assertEqual(recordings.sha256_of(cached), recordings.sha256_of(deb))

    def test_a_file_the_package_lacks_is_named(self):
        deb = self.package()
        self.serve(deb)
        manifest = self.manifest([record_line("mv1/a.m4a", files=("step.9.wav",))])
        with self.assertRaisesRegex(recordings.RecordingError, "step.9.wav"):
            recordings.fetch(manifest, self.pins(recordings.sha256_of(deb)),
                             os.path.join(self.tmp, "stamp"))

    def test_a_version_that_is_not_pinned_fails(self):
        manifest = self.manifest([record_line("mv1/a.m4a").replace("=1.0-1", "=2.0-1")])
        with self.assertRaisesRegex(recordings.RecordingError, "not pinned"):
            recordings.fetch(manifest, self.pins("0" * 64), os.path.join(self.tmp, "stamp"))


class Recipes(unittest.TestCase):
    def test_only_licences_we_can_ship_pass(self):
        cases = [("CC-BY-SA-3.0", True), ("CC-BY-3.0", True), ("CC0-1.0", True),
                 ("public-domain", True), ("GPL-2+", True), ("CC-BY-NC-3.0", False),
                 ("CC-BY-NC-SA-4.0", False), ("CC-BY-ND-3.0", False), ("proprietary", False),
                 ("", False)]
        for licence, ships in cases:
            with self.subTest(licence=licence):
                args = ["step", "fixture-sounds=1.0-1", licence, "A. Recordist",
                        f"file={SOUNDS}/step.1.wav"]
                if ships:
                    recordings.parse_record("mv1/a.m4a", args)
                else:
                    with self.assertRaisesRegex(recordings.RecordingError, "can ship"):
                        recordings.parse_record("mv1/a.m4a", args)

    def test_paths_outside_the_package_are_refused(self):
        for path in ("../../etc/passwd", "/etc/passwd", f"{SOUNDS}/../../x.wav", "a//b.wav",
                     "./a.wav", ""):
            with self.subTest(path=path):
                with self.assertRaises(recordings.RecordingError):
                    recordings.parse_record("mv1/a.m4a", ["step", "p=1", "CC0-1.0", "A",
                                                          f"file={path}"])

    def test_credits_name_every_source_once_with_the_sounds_made_from_it(self):
        sources = [recordings.parse_record("mv1/a.m4a", ["step", "p=1", "CC-BY-3.0", "Ann",
                                                         "file=x/one.wav", "file=x/two.wav"]),
                   recordings.parse_record("mv1/b.m4a", ["step", "p=1", "CC-BY-3.0", "Ann",
                                                         "file=x/one.wav"])]
        text = recordings.credits_text(sources)
        headings = text.splitlines()
        self.assertEqual(headings.count("one.wav"), 1)
        self.assertEqual(headings.count("two.wav"), 1)
        one = text[text.index("\none.wav\n"):text.index("\ntwo.wav\n")]
        self.assertIn("mv1/a.m4a", one)
        self.assertIn("mv1/b.m4a", one)
        self.assertIn("https://creativecommons.org/licenses/by/3.0/", one)
        self.assertIn("Debian package p, version 1, file /x/one.wav", one)

    def test_copyright_file_must_cover_each_recorded_sound(self):
        with tempfile.TemporaryDirectory() as tmp:
            manifest = os.path.join(tmp, "sounds.txt")
            with open(manifest, "w") as f:
                f.write('mv1/footsteps/foot_x_a.m4a  record step p=1 CC-BY-3.0 "Ann" file=a/b.wav\n'
                        'mv1/sfx/other.m4a  wall\n')
            cases = [
                ("Files: gamedata/mv1/footsteps/foot_x_*\nCopyright: Ann\nLicense: CC-BY-3.0\n", 0),
                ("Files: gamedata/mv1/footsteps/foot_x_*\nCopyright: Bob\nLicense: CC-BY-3.0\n", 1),
                ("Files: gamedata/mv1/footsteps/foot_x_*\nCopyright: Ann\nLicense: CC0-1.0\n", 1),
                ("Files: gamedata/mv1/footsteps/foot_y_*\nCopyright: Ann\nLicense: CC-BY-3.0\n", 1),
                # The last paragraph that matches is the one that counts.
                ("Files: gamedata/mv1/footsteps/foot_x_*\nCopyright: Ann\nLicense: CC-BY-3.0\n\n"
                 "Files: gamedata/*\nCopyright: us\nLicense: Expat\n", 2),
            ]
            for body, problems in cases:
                with self.subTest(body=body):
                    copyright = os.path.join(tmp, "copyright")
                    with open(copyright, "w") as f:
                        f.write(body)
                    self.assertEqual(len(recordings.check_copyright(manifest, copyright)),
                                     problems)


class Making(Cache):
    """make_sound.py on a recorded recipe, as the build runs it."""

    def make(self, line):
        recipe = os.path.join(self.tmp, "recipe.txt")
        with open(recipe, "w") as f:
            f.write(line + "\n")
        data = os.path.join(self.tmp, "data")
        return subprocess.run([sys.executable, MAKER, recipe, data], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True), data

    def fetched(self):
        deb = self.package()
        self.serve(deb)
        manifest = self.manifest([record_line("mv1/a.m4a", files=("step.1.wav", "step.2.wav"))])
        recordings.fetch(manifest, self.pins(recordings.sha256_of(deb)),
                         os.path.join(self.tmp, "stamp"))

    def test_same_recipe_same_bytes_and_levelled(self):
        self.fetched()
        line = record_line("mv1/footsteps/foot_x_s1_L_a.m4a", files=("step.1.wav", "step.2.wav"),
                           extra="at=0.1 pitch=1.03 hp=200")
        outputs = []
        for _ in range(2):
            done, data = self.make(line)
            self.assertEqual(done.returncode, 0, done.stderr)
            path = os.path.join(data, "mv1/footsteps/foot_x_s1_L_a.m4a")
            with open(path, "rb") as f:
                outputs.append(f.read())
            shutil.rmtree(data)
        self.assertEqual(outputs[0], outputs[1])

    def test_a_licence_we_cannot_ship_fails_the_sound(self):
        self.fetched()
        done, _ = self.make(record_line("mv1/footsteps/foot_x_s1_L_a.m4a", licence="CC-BY-NC-3.0"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("foot_x_s1_L_a", done.stderr)
        self.assertIn("CC-BY-NC-3.0", done.stderr)

    def test_bad_options_fail_the_sound(self):
        self.fetched()
        for extra, reason in (("pitch=1.5", "pitch"), ("speed=2", "unknown option"),
                              ("from=9", "after the recording's end"), ("gain=loud", "number")):
            with self.subTest(extra=extra):
                done, _ = self.make(record_line("mv1/a.m4a", extra=extra))
                self.assertEqual(done.returncode, 1)
                self.assertIn(reason, done.stderr)

    def test_a_recording_not_fetched_fails_the_sound(self):
        done, _ = self.make(record_line("mv1/a.m4a"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("not in the cache", done.stderr)


if __name__ == "__main__":
    unittest.main()
