#!/usr/bin/env python3
"""The campaign's spoken lines (the "speech" and "voiceloop" recipes of sounds.txt) in the
player's language: their template for translators, and each line spoken again by espeak-ng in
every language whose catalogue (gamedata/po/LANG.po, domain "moravel-levels") translates it.

A translated line goes to the language's overlay, LOCALE/LANG/<the English file's path>, where the
sound bank looks first. It lasts exactly as long as the English file (the walkthroughs and the
level scripts run on fixed times, and narration holds the player's feet until it ends): the line
is spoken at the character's own pace, faster when it would not fit (up to MAX_PACE times that
pace), and the rest is silence. A line that repeats (voiceloop) keeps its loop's length and at
least its pause. Lengths are in samples at make_sound.RATE unless named in seconds.

usage: narration.py --pot MANIFEST OUT.pot
           the spoken lines as a gettext template, each with the file and the voice that says it
       narration.py --plan MANIFEST RECIPES LOCALE LANG=PO...
           one recipe file per line and language with a (non-fuzzy) translation, under
           RECIPES/LANG/, rewritten only when it changes; prints "LANG|FILE|RECIPE" per line.
           A line whose translation is gone loses its file in LOCALE/LANG/.
       narration.py RECIPE DATA_ROOT LOCALE
           makes one translated line: LOCALE/LANG/FILE, fitted to DATA_ROOT/FILE
"""

import gettext
import hashlib
import math
import operator
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import wave
import zlib
from array import array

import make_sound
from make_sound import RATE, SoundError

SPOKEN_RECIPES = ("speech", "voiceloop")

# The espeak-ng voice of each shipped language; another language's code is tried as espeak-ng
# spells it ("pt_BR" -> "pt-br").
LANGUAGE_VOICES = {"es": "es", "de": "de", "fr": "fr-fr", "pt_BR": "pt-br", "ru": "ru"}
# The characters' variants of a language's voice, as the English voices have them
# (make_sound.VOICES: the narrator plain, the child "+f4", the keeper "+m3").
VOICE_VARIANTS = {"narrator": "", "child": "+f4", "keeper": "+m3"}
# How much faster than the character's own pace a translation may be spoken to fit.
MAX_PACE = 1.6
# What a translator is told about a line's length.
LENGTH_NOTE = "Said in no more time than the English: keep the translation about as short."


class Spoken:
    """One spoken line of the manifest."""

    def __init__(self, line, rel, kind, voice, text, pause):
        self.line = line  # the recipe line as written
        self.rel = rel  # the English file, under the game data root
        self.kind = kind  # "speech" or "voiceloop"
        self.voice = voice  # "narrator", "child", "keeper"
        self.text = text
        self.pause = pause  # seconds of silence after a repeated line


def spoken_lines(manifest):
    lines = []
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            parsed = make_sound.parse_line(line)
            if parsed is None or parsed[1] not in SPOKEN_RECIPES:
                continue
            rel, kind, args = parsed
            pause = float(args[1]) if kind == "voiceloop" else 0.0
            words = args[2:] if kind == "voiceloop" else args[1:]
            lines.append(Spoken(line.strip(), rel, kind, args[0], " ".join(words), pause))
    return lines


# ---------------------------------------------------------------- the template

def po_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def speaker(line):
    """Who says the line, for a translator."""
    who = {"narrator": "the narrator", "child": "a little girl lost in the dark",
           "keeper": "the old keeper of the bells"}.get(line.voice, line.voice)
    how = ", said again and again" if line.kind == "voiceloop" else ""
    return f'Sound {line.rel}, voice "{line.voice}" ({who}){how}.'


def write_template(manifest, out_path):
    entries = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', ""]
    seen = {}
    for line in spoken_lines(manifest):
        comment = f"#. {speaker(line)}"
        if line.text in seen:  # one translation for every sound that says the same words
            seen[line.text].insert(1, comment)
            continue
        entry = [comment, f"#. {LENGTH_NOTE}", "#: content/sounds.txt",
                 f"msgid {po_quoted(line.text)}", 'msgstr ""', ""]
        seen[line.text] = entry
    for entry in seen.values():
        entries += entry
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(entries))


# ---------------------------------------------------------------- catalogues and the plan

class _Untranslated(gettext.NullTranslations):
    def gettext(self, message):
        return None


def translations(po_path, texts):
    """{English: translation} for those of `texts` the catalogue translates. msgfmt leaves out
    fuzzy and empty entries, as the game's own catalogue does."""
    with tempfile.TemporaryDirectory(prefix="moravel-po-") as tmp:
        mo = os.path.join(tmp, "catalogue.mo")
        done = subprocess.run(["msgfmt", "-o", mo, po_path], capture_output=True, text=True)
        if done.returncode != 0:
            raise SoundError(f"msgfmt cannot read {po_path}: {done.stderr.strip()}")
        with open(mo, "rb") as f:
            catalogue = gettext.GNUTranslations(f)
    catalogue.add_fallback(_Untranslated())
    found = {}
    for text in texts:
        translated = catalogue.gettext(text)
        if translated:
            found[text] = translated
    return found


def recipe_name(rel):
    return re.sub(r"[^A-Za-z0-9_]", "_", rel) + ".txt"


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def plan(manifest, recipes, locale, pairs):
    lines = spoken_lines(manifest)
    out = []
    for pair in pairs:
        language, _, po_path = pair.partition("=")
        found = translations(po_path, [line.text for line in lines])
        for line in lines:
            if line.text not in found:
                # A translation taken back leaves the English line to be heard, not an old one.
                try:
                    os.remove(os.path.join(locale, language, line.rel))
                except OSError:
                    pass
                continue
            recipe = os.path.join(recipes, language, recipe_name(line.rel))
            write_if_changed(recipe, f"{language}\n{line.line}\n{found[line.text]}\n")
            out.append(f"{language}|{line.rel}|{recipe}")
    print("\n".join(out))


# ---------------------------------------------------------------- speaking a translation

def espeak_voice(language, voice):
    base = LANGUAGE_VOICES.get(language, language.lower().replace("_", "-"))
    return base + VOICE_VARIANTS[voice]


def espeak(voice_name, pace, pitch, text, path):
    exe = shutil.which("espeak-ng")
    if exe is None:
        raise SoundError("the program espeak-ng is not installed (Debian package espeak-ng)")
    make_sound.run([exe, "-v", voice_name, "-s", str(pace), "-p", str(pitch), "-w", path, "--",
                    text], f"espeak-ng (voice {voice_name})")
    with wave.open(path, "rb") as w:
        return w.getframerate(), w.getnframes()


TAIL = 0.25  # seconds of silence after the words, as every English line has


def spoken_length(rate, frames):
    """The samples a take of `frames` at `rate` makes at the content rate, its tail included."""
    return int(frames * RATE / rate) + int(round(TAIL * RATE))


def fitting_pace(line, language, room, path):
    """The slowest pace, from the character's own up, at which the line fits in `room` samples;
    its take is left in `path`. Speech takes about 1/pace as long, so the pace is scaled to the
    overrun and then raised a little at a time."""
    _, pace, pitch = make_sound.VOICES[line.voice]
    voice_name = espeak_voice(language, line.voice)
    fastest = int(pace * MAX_PACE)
    while True:
        rate, frames = espeak(voice_name, pace, pitch, line.text, path)
        length = spoken_length(rate, frames)
        if length <= room:
            return pace
        if pace >= fastest:
            raise SoundError(
                f"the {language} line takes {length / RATE:.2f} s even at {pace} words a minute "
                f"({MAX_PACE} times the voice's pace); it must fit in {room / RATE:.2f} s, as the "
                f"English does: shorten it in gamedata/po/{language}.po")
        pace = min(fastest, max(pace + 3, math.ceil(pace * length / room)))


def read_take(path):
    """The take at the content rate. espeak-ng speaks at 22050 Hz, half the content rate: the
    samples in between are the mean of their neighbours (the English lines' linear
    interpolation), done on whole lists."""
    with wave.open(path, "rb") as w:
        rate, frames = w.getframerate(), w.readframes(w.getnframes())
    pcm = array("h")
    pcm.frombytes(frames)
    if sys.byteorder == "big":
        pcm.byteswap()
    x = [s / 32768.0 for s in pcm]
    if rate * 2 != RATE:
        raise SoundError(f"espeak-ng spoke at {rate} Hz, not {RATE // 2} Hz")
    out = [0.0] * (2 * len(x))
    out[0::2] = x
    out[1::2] = list(map(lambda a, b: (a + b) * 0.5, x, x[1:] + x[-1:]))
    return out


def speak_fitted(line, language, text_room, tmp):
    """The translated line in its voice, fitted into `text_room` samples with its tail."""
    path = os.path.join(tmp, "speech.wav")
    fitting_pace(line, language, text_room, path)
    out = read_take(path)
    if line.voice in make_sound.PLACED_VOICES:
        # The same air and presence as the English voice of the character.
        out = make_sound.breath(random.Random(zlib.crc32(line.text.encode("utf-8"))),
                                make_sound.presence(make_sound.presence(out, 2.0), 6.0, 4500),
                                2.8, 4500, 11000)
    return make_sound.click_in(out + make_sound.silence(TAIL), 5)


# ---------------------------------------------------------------- levels, files

BLOCK = int(0.05 * RATE)  # the level's blocks, as make_sound.measure has them
GATE = 10 ** (-50 / 10)  # blocks quieter than -50 dBFS do not count


def block_energies(x):
    """The mean square of each block, summed in C."""
    return [math.fsum(map(operator.mul, x[i: i + BLOCK], x[i: i + BLOCK])) / len(x[i: i + BLOCK])
            for i in range(0, max(1, len(x) - BLOCK + 1), BLOCK) if x[i: i + BLOCK]]


def gated_level(energies, gain=1.0):
    """The level in dBFS of the blocks, at `gain`, that pass the gate at that gain."""
    loud = [e * gain * gain for e in energies if e * gain * gain > GATE]
    return 10 * math.log10(sum(loud) / len(loud)) if loud else -120.0


def peak_of(x):
    peak = max(max(x, default=0.0), -min(x, default=0.0))
    return 20 * math.log10(peak) if peak > 0 else -120.0


def transient_trim(energies, x):
    """make_sound.transient_trim: how far under the target a very peaky line is levelled (within
    the tolerance), as its sharp peaks, rounded off by the limiter, overshoot in the encoder."""
    over = peak_of(x) - gated_level(energies) - 18.0
    return max(0.0, min(make_sound.LEVEL_TOLERANCE - 0.5, over))


def level_to(x, target):
    """make_sound.level_to: gain to the target level less the transient trim (the gate sees the
    blocks at the new gain, so the gain is corrected until the level holds), peaks over the knee
    rounded off. A block's energy at a gain is its energy times the gain squared: the samples are
    scaled once."""
    energies = block_energies(x)
    level_db = gated_level(energies)
    if level_db <= -119:
        raise SoundError("espeak-ng produced silence")
    target -= transient_trim(energies, x)
    g = 10 ** ((target - level_db) / 20)
    for _ in range(3):
        g *= 10 ** ((target - gated_level(energies, g)) / 20)
    ceiling = 10 ** (make_sound.PEAK_CEILING / 20)
    knee = 0.7 * ceiling

    def limited(y):
        if -knee <= y <= knee:
            return y
        over = (abs(y) - knee) / (ceiling - knee)
        return math.copysign(knee + (ceiling - knee) * math.tanh(over), y)

    return list(map(limited, map(g.__mul__, x)))


def encode(x, tmp, out_path):
    """AAC in MP4 from float samples, handed to FFmpeg as they are."""
    raw = os.path.join(tmp, "in.f32")
    samples = array("f", x)
    if sys.byteorder == "big":
        samples.byteswap()
    with open(raw, "wb") as f:
        f.write(samples.tobytes())
    make_sound.run([make_sound.ffmpeg(), "-nostdin", "-v", "error", "-y", "-threads", "1",
                    "-f", "f32le", "-ar", str(RATE), "-ac", "1", "-i", raw, "-map_metadata", "-1",
                    "-fflags", "+bitexact", "-flags:a", "+bitexact", "-c:a", "aac", "-b:a", "128k",
                    "-threads", "1", "-f", "mp4", out_path], "ffmpeg (aac)")


def decoded(path):
    raw = make_sound.run([make_sound.ffmpeg(), "-nostdin", "-v", "error", "-i", path, "-f", "f32le",
                          "-ac", "1", "-ar", str(RATE), "-"], "ffmpeg (decode)")
    samples = array("f")
    samples.frombytes(raw[: len(raw) // 4 * 4])
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def check(path, length):
    x = decoded(path)
    if len(x) != length:
        raise SoundError(f"decodes to {len(x)} samples, not the English {length}")
    peak_db, level_db = peak_of(x), gated_level(block_energies(x))
    target = make_sound.TARGETS["speech"]
    if peak_db > make_sound.PEAK_LIMIT:
        raise SoundError(f"clips: peak {peak_db:.1f} dBFS above {make_sound.PEAK_LIMIT} dBFS")
    if abs(level_db - target) > make_sound.LEVEL_TOLERANCE:
        raise SoundError(f"level {level_db:.1f} dBFS outside {target:.0f} dBFS "
                         f"± {make_sound.LEVEL_TOLERANCE:.0f}")


# ---------------------------------------------------------------- one translated line

def read_recipe(path):
    with open(path, encoding="utf-8") as f:
        language, line, text = f.read().rstrip("\n").split("\n")
    rel, kind, args = make_sound.parse_line(line)
    pause = float(args[1]) if kind == "voiceloop" else 0.0
    return language, Spoken(line, rel, kind, args[0], text, pause)


def stamp_of(recipe):
    """What a translated line is made from: its recipe and this code."""
    digest = hashlib.sha256()
    for path in (os.path.abspath(__file__), make_sound.__file__):
        with open(path, "rb") as f:
            digest.update(f.read() + b"\0")
    digest.update(recipe.encode("utf-8"))
    return digest.hexdigest()


def make(recipe_path, data_root, locale):
    with open(recipe_path, encoding="utf-8") as f:
        recipe = f.read()
    language, line = read_recipe(recipe_path)
    out_path = os.path.join(locale, language, line.rel)
    stamp_path = os.path.join(locale, language, ".stamps", line.rel + ".stamp")
    stamp = stamp_of(recipe)
    try:
        with open(stamp_path, encoding="utf-8") as f:
            if f.read().strip() == stamp and os.path.exists(out_path):
                os.utime(out_path)
                return
    except OSError:
        pass
    english = os.path.join(data_root, line.rel)
    if not os.path.exists(english):
        raise SoundError(f"the English line {english} is not made yet")
    length = len(decoded(english))
    room = length - int(round(line.pause * RATE))
    with tempfile.TemporaryDirectory(prefix="moravel-narration-") as tmp:
        x = speak_fitted(line, language, room, tmp)
        x = level_to(x, make_sound.TARGETS["speech"])
        x += [0.0] * (length - len(x))
        os.makedirs(os.path.dirname(out_path), exist_ok=True)
        partial = out_path + ".part"
        try:
            encode(x, tmp, partial)
            check(partial, length)
        except SoundError:
            if os.path.exists(partial):
                os.remove(partial)
            raise
        os.replace(partial, out_path)
    os.makedirs(os.path.dirname(stamp_path), exist_ok=True)
    with open(stamp_path, "w", encoding="utf-8") as f:
        f.write(stamp + "\n")


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "--pot":
            write_template(argv[2], argv[3])
        elif len(argv) >= 5 and argv[1] == "--plan":
            plan(argv[2], argv[3], argv[4], argv[5:])
        elif len(argv) == 4 and not argv[1].startswith("--"):
            try:
                make(argv[1], argv[2], argv[3])
            except SoundError as error:
                language, line = read_recipe(argv[1])
                raise SoundError(f"sound {line.rel} in {language}: {error}")
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except SoundError as error:
        print(f"narration: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
