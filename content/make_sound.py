#!/usr/bin/env python3
"""Makes one sound of the campaign from its recipe: synthesis of our own (footsteps, foley,
beacons, monsters, atmospheres), espeak-ng for spoken lines, FFmpeg's own AAC encoder for the
.m4a files. Levels in dB are dBFS; "level" means the gated RMS of 50 ms blocks louder than
-50 dBFS, so silence between footsteps or words does not pull a sound's level down.

Every sound is levelled to its category's target, with its peak held under PEAK_CEILING, and
the encoded file is decoded again and measured: a file out of range fails the build.

usage: make_sound.py RECIPE_FILE DATA_ROOT      (the recipe file holds one manifest line)
       make_sound.py --report MANIFEST DATA_ROOT (measures every built file, prints the table)
The same recipe always gives the same bytes: noise comes from a generator seeded by the sound's
name, espeak-ng and the encoder run single-threaded with FFmpeg's bit-exact flags.
"""

import math
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import hashlib
import wave
import zlib

RATE = 44100
PEAK_CEILING = -1.0  # dBFS, before encoding
PEAK_LIMIT = -0.3  # dBFS, measured on the encoded file: above it counts as clipping
LEVEL_TOLERANCE = 2.0  # dB either side of the category's target, measured on the encoded file

# Category -> target level (gated RMS, dBFS). Footsteps sit under voices and beacons; the
# atmospheres are a bed, well under everything the player must follow.
TARGETS = {
    "step": -24.0,
    "foley": -22.0,
    "beacon": -21.0,
    "monster": -19.0,
    "ambience": -30.0,
    "speech": -19.0,
    "scream": -17.0,
    "splash": -20.0,
}


class SoundError(Exception):
    pass


# ---------------------------------------------------------------- signal helpers

def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def add_at(dest, src, start, gain=1.0, wrap=False):
    n = len(dest)
    for i, v in enumerate(src):
        j = start + i
        if wrap:
            j %= n
        elif j >= n:
            break
        dest[j] += v * gain


def white(rng, n):
    g = rng.uniform
    return [g(-1.0, 1.0) for _ in range(n)]


def brown(rng, n):
    out, acc, g = [], 0.0, rng.uniform
    for _ in range(n):
        acc = acc * 0.995 + g(-1.0, 1.0) * 0.1
        out.append(acc)
    return out


def biquad(x, kind, freq, q=0.707):
    w = 2.0 * math.pi * freq / RATE
    cw, sw = math.cos(w), math.sin(w)
    alpha = sw / (2.0 * q)
    if kind == "lp":
        b0, b1, b2 = (1 - cw) / 2, 1 - cw, (1 - cw) / 2
    elif kind == "hp":
        b0, b1, b2 = (1 + cw) / 2, -(1 + cw), (1 + cw) / 2
    else:  # band pass, 0 dB peak
        b0, b1, b2 = alpha, 0.0, -alpha
    a0, a1, a2 = 1 + alpha, -2 * cw, 1 - alpha
    b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
    out = []
    x1 = x2 = y1 = y2 = 0.0
    for v in x:
        y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, y
        out.append(y)
    return out


def band(x, low, high):
    return biquad(biquad(x, "hp", low), "lp", high)


def decay_env(n, attack, tau):
    a = max(1, int(attack * RATE))
    out = []
    for i in range(n):
        t = i / RATE
        e = math.exp(-max(0.0, t - attack) / tau)
        out.append(e * (i / a if i < a else 1.0))
    return out


def mul(x, env):
    return [a * b for a, b in zip(x, env)]


def partials(n, freqs, decays, amps, phase_rng=None):
    out = [0.0] * n
    for f, d, a in zip(freqs, decays, amps):
        ph = phase_rng.uniform(0, 2 * math.pi) if phase_rng else 0.0
        w = 2 * math.pi * f / RATE
        for i in range(n):
            out[i] += a * math.exp(-i / (d * RATE)) * math.sin(w * i + ph)
    return out


def click_in(x, ms=2.0):
    """Soft start and end, so a one-shot never begins or ends on a step."""
    n = min(len(x) // 2, int(ms * RATE / 1000))
    for i in range(n):
        g = i / n
        x[i] *= g
        x[-1 - i] *= g
    return x


def loop_crossfade(x, fade_seconds):
    """A seamless loop: the last `fade` samples are faded into the first ones, equal power."""
    f = int(fade_seconds * RATE)
    body = x[: len(x) - f]
    tail = x[len(x) - f:]
    for i in range(f):
        g = i / f
        body[i] = body[i] * math.sin(g * math.pi / 2) + tail[i] * math.cos(g * math.pi / 2)
    return body


# ---------------------------------------------------------------- grounds

def step_core(ground, rng, pace, foot, take):
    """One footstep: the ground's own character; running steps are shorter and harder."""
    pitch = (0.96 if foot == "L" else 1.04) * (1.0 + 0.05 * (take - 1))
    short = 0.7 if pace == "s3" else 1.0
    if ground == "wood":
        n = int(0.22 * short * RATE)
        knock = partials(n, [185 * pitch, 410 * pitch, 815 * pitch], [0.045, 0.03, 0.015],
                         [1.0, 0.6, 0.35], rng)
        scrape = mul(band(white(rng, n), 700 * pitch, 2200), decay_env(n, 0.003, 0.02))
        return [a + 0.5 * b for a, b in zip(knock, scrape)]
    if ground == "stone":
        n = int(0.16 * short * RATE)
        crack = mul(biquad(white(rng, n), "hp", 2500 * pitch), decay_env(n, 0.001, 0.012))
        thud = partials(n, [95 * pitch], [0.03], [0.7], rng)
        grit = mul(band(white(rng, n), 3000, 7000), decay_env(n, 0.02, 0.02))
        return [a + b + 0.3 * c for a, b, c in zip(crack, thud, grit)]
    if ground == "metalbridge":
        n = int(0.7 * short * RATE)
        ring = partials(n, [f * pitch for f in (523, 1307, 2171, 3389)], [0.28, 0.2, 0.12, 0.07],
                        [0.5, 0.7, 0.45, 0.3], rng)
        tick = mul(biquad(white(rng, n), "hp", 1500), decay_env(n, 0.001, 0.006))
        return [a + 0.8 * b for a, b in zip(ring, tick)]
    if ground == "snow":
        n = int(0.28 * short * RATE)
        out = mul(band(white(rng, n), 300, 1200), decay_env(n, 0.03, 0.08))
        out = [0.4 * v for v in out]
        grains = int(30 * short)
        for _ in range(grains):
            g = int(0.004 * RATE)
            grain = mul(band(white(rng, g), 1800 * pitch, 5000), decay_env(g, 0.0005, 0.0015))
            start = int(rng.uniform(0.0, 0.2 * short) * RATE)
            add_at(out, grain, start, rng.uniform(0.4, 1.2))
        return out
    if ground == "field":
        n = int(0.3 * short * RATE)
        swish = band(white(rng, n), 2500 * pitch, 7500)
        env = decay_env(n, 0.05 * short, 0.06)
        thump = partials(n, [70 * pitch], [0.04], [0.25], rng)
        return [a * e + b for a, e, b in zip(swish, env, thump)]
    if ground == "reeds-water":
        n = int(0.4 * short * RATE)
        splash = mul(band(white(rng, n), 400, 2500 * pitch), decay_env(n, 0.015, 0.09))
        for _ in range(5):
            m = int(0.03 * RATE)
            f0 = rng.uniform(350, 700) * pitch
            bubble = [math.sin(2 * math.pi * f0 * (1 + 2.0 * i / m) * i / RATE)
                      * math.exp(-i / (0.01 * RATE)) for i in range(m)]
            add_at(splash, bubble, int(rng.uniform(0.03, 0.25) * short * RATE), 0.5)
        return splash
    raise SoundError(f"unknown ground '{ground}'")


def make_step(rng, ground, pace, foot, take):
    return step_core(ground, rng, pace, foot, "abc".index(take) + 1)


def make_shuffle(rng, ground):
    centre = {"wood": 900, "stone": 3000, "metalbridge": 1800, "snow": 1500, "field": 4000,
              "reeds-water": 1000}[ground]
    n = int(0.7 * RATE)
    x = biquad(white(rng, n), "bp", centre, 1.2)
    env = [0.5 - 0.5 * math.cos(2 * math.pi * min(1.0, i / n)) for i in range(n)]
    second = int(0.25 * RATE)
    for i in range(second, n):
        env[i] += 0.6 * math.exp(-(i - second) / (0.08 * RATE)) * min(1.0, (i - second) / 400)
    out = mul(x, env)
    add_at(out, step_core(ground, rng, "s1", "L", 2), int(0.35 * RATE), 0.35)
    return out


def make_trip(rng, ground):
    out = silence(1.1)
    for start, gain in ((0.0, 0.6), (0.16, 1.0)):
        n = int(0.5 * RATE)
        body = partials(n, [62, 118], [0.09, 0.05], [1.0, 0.5], rng)
        mud = mul(biquad(white(rng, n), "lp", 600), decay_env(n, 0.002, 0.06))
        add_at(out, [a + 0.8 * b for a, b in zip(body, mud)], int(start * RATE), gain)
    add_at(out, step_core(ground, rng, "s3", "R", 1), int(0.16 * RATE), 0.8)
    add_at(out, make_shuffle(rng, ground), int(0.4 * RATE), 0.4)
    return out


def make_wall(rng):
    n = int(0.45 * RATE)
    body = partials(n, [105, 240, 510], [0.07, 0.04, 0.02], [1.0, 0.5, 0.3], rng)
    knock = mul(band(white(rng, n), 300, 1200), decay_env(n, 0.001, 0.03))
    return [a + 0.7 * b for a, b in zip(body, knock)]


# ---------------------------------------------------------------- beacons (seamless loops)

def strike(n, f, kind, rng):
    if kind == "bell":
        return partials(n, [f, 2.76 * f, 5.40 * f, 8.93 * f], [0.45, 0.25, 0.12, 0.06],
                        [1.0, 0.6, 0.4, 0.25], rng)
    if kind == "knock":
        k = partials(n, [150, 330, 700], [0.04, 0.025, 0.012], [1.0, 0.7, 0.4], rng)
        s = mul(band(white(rng, n), 800, 4000), decay_env(n, 0.001, 0.01))
        return [a + 0.6 * b for a, b in zip(k, s)]
    if kind == "brass":
        out = []
        for i in range(n):
            t = i / RATE
            env = min(1.0, t / 0.06) * math.exp(-max(0.0, t - 0.35) / 0.08)
            vib = 1.0 + 0.004 * math.sin(2 * math.pi * 5.5 * t)
            v = sum(math.sin(2 * math.pi * f * h * vib * t) / h for h in range(1, 9))
            out.append(env * v)
        return out
    raise SoundError(f"unknown strike '{kind}'")


def make_beacon(rng, kind, freq, period, hits):
    """Strikes at the given times inside one period; tails wrap round, so the loop is seamless."""
    out = silence(period)
    for at in hits:
        add_at(out, strike(len(out), freq, kind, rng), int(at * RATE), 1.0, wrap=True)
    return out


def make_chime(rng, freq):
    out = silence(1.6)
    add_at(out, strike(len(out), freq, "bell", rng), 0)
    add_at(out, strike(len(out) - int(0.15 * RATE), freq * 1.5, "bell", rng), int(0.15 * RATE), 0.8)
    return click_in(out, 20)


def make_telephone(rng):
    period = 3.0
    out = silence(period)
    for burst in (0.0, 0.6):
        for k in range(int(0.4 * 20)):
            add_at(out, partials(int(0.12 * RATE), [1020, 1290, 2650], [0.04, 0.035, 0.02],
                                 [1.0, 0.8, 0.3], rng), int((burst + k / 20) * RATE), 0.5, True)
    return out


# ---------------------------------------------------------------- monsters and voices

def growl(rng, seconds, f0, rough, rate_hz):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    wobble = white(rng, n)
    wobble = biquad(biquad(wobble, "lp", 8.0), "lp", 8.0)
    peak = max(1e-9, max(abs(v) for v in wobble))
    for i in range(n):
        t = i / RATE
        f = f0 * (1.0 + 0.25 * wobble[i] / peak)
        phase += 2 * math.pi * f / RATE
        saw = sum(math.sin(h * phase) / h for h in range(1, 12))
        am = 0.6 + 0.4 * math.sin(2 * math.pi * rate_hz * t)
        out.append(saw * am)
    noise = band(white(rng, n), 150, 1800)
    return [a + rough * b for a, b in zip(out, noise)]


def make_monster(rng, voice):
    if voice == "idle":
        return loop_crossfade(growl(rng, 4.5, 58, 0.6, 0.7), 0.5)
    if voice == "aware":
        return loop_crossfade(growl(rng, 1.3, 120, 1.5, 11.0), 0.3)
    if voice == "chase":
        x = growl(rng, 2.0, 85, 1.0, 4.0)
        for k in range(5):
            add_at(x, make_wall(rng), int(k * 0.34 * RATE), 0.8)
        return loop_crossfade(x, 0.3)
    if voice == "attack":
        x = growl(rng, 1.8, 140, 2.0, 17.0)
        return loop_crossfade([math.tanh(2.5 * v) for v in x], 0.3)
    if voice == "notthere":
        out = silence(2.6)
        for k in range(4):
            n = int(0.16 * RATE)
            sniff = mul(band(white(rng, n), 2000, 6000), decay_env(n, 0.06, 0.04))
            add_at(out, sniff, int((0.15 + 0.3 * k) * RATE), 1.2)
        g = growl(rng, 1.1, 70, 0.5, 2.0)
        add_at(out, mul(g, decay_env(len(g), 0.2, 0.3)), int(1.4 * RATE), 0.8)
        return click_in(out)
    raise SoundError(f"unknown monster voice '{voice}'")


def make_scream(rng):
    n = int(1.3 * RATE)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        f = 780 + 500 * min(1.0, t / 0.25) + 25 * math.sin(2 * math.pi * 7 * t)
        phase += 2 * math.pi * f / RATE
        env = min(1.0, t / 0.05) * math.exp(-max(0.0, t - 0.7) / 0.2)
        out.append(env * sum(math.sin(h * phase) / (h * h) for h in range(1, 7)))
    breath = mul(band(white(rng, n), 1500, 6000), decay_env(n, 0.05, 0.5))
    return [a + 0.15 * b for a, b in zip(out, breath)]


def make_hum(rng, pitch):
    """A person humming quietly to themselves: a four-second phrase that loops."""
    period = 4.0
    out = silence(period)
    for start, f, length in ((0.2, 220.0, 0.8), (1.1, 247.0, 0.6), (1.8, 196.0, 1.3)):
        f *= pitch
        n = int(length * RATE)
        tone = []
        for i in range(n):
            t = i / RATE
            env = math.sin(math.pi * i / n) ** 2
            tone.append(env * sum(math.sin(2 * math.pi * f * h * t) / (h * 1.5) for h in (1, 2, 3)))
        add_at(out, tone, int(start * RATE), 1.0, wrap=True)
    breath = band(white(rng, len(out)), 800, 3000)
    return [a + 0.03 * b for a, b in zip(out, breath)]


# ---------------------------------------------------------------- atmospheres

def make_ambience(rng, kind):
    if kind == "wind":
        n = int(9.0 * RATE)
        x = band(brown(rng, n), 120, 900)
        swell = [0.55 + 0.45 * math.sin(2 * math.pi * t / n * 2 - 1.0) for t in range(n)]
        hiss = biquad(white(rng, n), "bp", 2500, 0.8)
        return loop_crossfade([a * s + 0.05 * b * s for a, s, b in zip(x, swell, hiss)], 1.0)
    if kind == "shore":
        n = int(9.0 * RATE)
        x = biquad(white(rng, n), "lp", 1200)
        wave_env = [0.3 + 0.7 * math.sin(math.pi * ((i / RATE) % 4.0) / 4.0) ** 3 for i in range(n)]
        return loop_crossfade(mul(x, wave_env), 1.0)
    if kind == "drips":
        period = 7.0
        n = int(period * RATE)
        fade = int(0.5 * RATE)
        out = [0.02 * w for w in loop_crossfade(biquad(brown(rng, n + fade), "lp", 400), 0.5)]
        for _ in range(9):
            m = int(0.05 * RATE)
            f0 = rng.uniform(1100, 2200)
            drop = [math.sin(2 * math.pi * f0 * (1 + 1.5 * i / m) * i / RATE)
                    * math.exp(-i / (0.012 * RATE)) for i in range(m)]
            add_at(out, drop, int(rng.uniform(0, period) * RATE), rng.uniform(0.4, 1.0), True)
        return out
    if kind == "machinery":
        period = 4.0
        n = int(period * RATE)
        out = []
        for i in range(n):
            t = i / RATE
            v = (math.sin(2 * math.pi * 50 * t) + 0.5 * math.sin(2 * math.pi * 100.25 * t)
                 + 0.25 * math.sin(2 * math.pi * 150 * t) + 0.2 * math.sin(2 * math.pi * 331.5 * t))
            out.append(v * (0.8 + 0.2 * math.sin(2 * math.pi * 0.5 * t)))
        for k in range(2):
            add_at(out, strike(n, 180, "bell", rng), int((0.5 + 2.0 * k) * RATE), 0.3, True)
        return out
    raise SoundError(f"unknown atmosphere '{kind}'")


def make_splash_chord(rng):
    n = int(2.8 * RATE)
    out = [0.0] * n
    for f in (220.0, 277.2, 329.6, 440.0):
        add_at(out, partials(n, [f, 2 * f, 3 * f], [1.2, 0.6, 0.3], [1.0, 0.3, 0.15], rng), 0)
    env = [min(1.0, i / (0.4 * RATE)) for i in range(n)]
    return click_in(mul(out, env), 40)


# ---------------------------------------------------------------- speech

VOICES = {
    # name: espeak-ng voice, words per minute, pitch
    "narrator": ("en-gb", 150, 42),
    "child": ("en-us+f4", 140, 75),
    "keeper": ("en-gb+m3", 135, 30),
}


def speak(name, voice, text, tmp):
    exe = shutil.which("espeak-ng")
    if exe is None:
        raise SoundError("the program espeak-ng is not installed (Debian package espeak-ng)")
    if voice not in VOICES:
        raise SoundError(f"unknown voice '{voice}'")
    v, wpm, pitch = VOICES[voice]
    path = os.path.join(tmp, "speech.wav")
    run([exe, "-v", v, "-s", str(wpm), "-p", str(pitch), "-w", path, "--", text], "espeak-ng")
    with wave.open(path, "rb") as w:
        rate, frames = w.getframerate(), w.readframes(w.getnframes())
    samples = [s / 32768.0 for (s,) in struct.iter_unpack("<h", frames)]
    # Resampled to the content rate by linear interpolation: speech is band-limited well
    # below either rate, and this keeps the build free of resampler differences.
    ratio = rate / RATE
    n = int(len(samples) / ratio)
    out = []
    for i in range(n):
        p = i * ratio
        k = int(p)
        a = samples[k]
        b = samples[k + 1] if k + 1 < len(samples) else a
        out.append(a + (b - a) * (p - k))
    return click_in(out + silence(0.25), 5)


# ---------------------------------------------------------------- levelling, files

def measure(x):
    peak = max((abs(v) for v in x), default=0.0)
    block = int(0.05 * RATE)
    energies = []
    for i in range(0, max(1, len(x) - block + 1), block):
        seg = x[i: i + block]
        if seg:
            energies.append(sum(v * v for v in seg) / len(seg))
    gate = 10 ** (-50 / 10)
    loud = [e for e in energies if e > gate]
    level = 10 * math.log10(sum(loud) / len(loud)) if loud else -120.0
    return (20 * math.log10(peak) if peak > 0 else -120.0), level


def level_to(x, target):
    peak_db, level_db = measure(x)
    if level_db <= -119:
        raise SoundError("the synthesis produced silence")
    gain_db = min(target - level_db, PEAK_CEILING - peak_db)
    g = 10 ** (gain_db / 20)
    return [v * g for v in x]


def to_pcm(x, channels=1):
    out = bytearray()
    for v in x:
        s = max(-32767, min(32767, int(round(v * 32767))))
        out += struct.pack("<h", s) * channels
    return bytes(out)


def write_wav(path, x, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(to_pcm(x, channels))


def run(cmd, what):
    try:
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as error:
        raise SoundError(f"cannot run {what}: {error}")
    if done.returncode != 0:
        tail = done.stderr.decode("utf-8", "replace").strip().splitlines()[-3:]
        raise SoundError(f"{what} failed ({done.returncode}): " + " / ".join(tail))
    return done.stdout


def ffmpeg():
    exe = shutil.which("ffmpeg")
    if exe is None:
        raise SoundError("the program ffmpeg is not installed (Debian package ffmpeg)")
    return exe


def encode_m4a(wav_path, out_path):
    run([ffmpeg(), "-nostdin", "-v", "error", "-y", "-threads", "1", "-i", wav_path,
         "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
         "-c:a", "aac", "-b:a", "128k", "-threads", "1", "-f", "mp4", out_path], "ffmpeg (aac)")


def decode(path):
    raw = run([ffmpeg(), "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
               "-ar", str(RATE), "-"], "ffmpeg (decode)")
    return [s / 32768.0 for (s,) in struct.iter_unpack("<h", raw[: len(raw) // 2 * 2])]


def check_range(category, path):
    peak_db, level_db = measure(decode(path))
    target = TARGETS[category]
    if peak_db > PEAK_LIMIT:
        raise SoundError(f"clips: peak {peak_db:.1f} dBFS above {PEAK_LIMIT} dBFS")
    if abs(level_db - target) > LEVEL_TOLERANCE:
        raise SoundError(f"level {level_db:.1f} dBFS outside {target - LEVEL_TOLERANCE:.0f} to "
                         f"{target + LEVEL_TOLERANCE:.0f} dBFS for a {category} sound")
    return peak_db, level_db


# ---------------------------------------------------------------- recipes

def synthesize(kind, args, rng, tmp):
    """(category, samples) for a recipe."""
    if kind == "step":
        return "step", make_step(rng, *args)
    if kind == "shuffle":
        return "foley", make_shuffle(rng, args[0])
    if kind == "trip":
        return "foley", make_trip(rng, args[0])
    if kind == "wall":
        return "foley", make_wall(rng)
    if kind == "beacon":
        shape, freq, period = args[0], float(args[1]), float(args[2])
        hits = [float(a) for a in args[3:]] or [0.0]
        return "beacon", make_beacon(rng, shape, freq, period, hits)
    if kind == "telephone":
        return "beacon", make_telephone(rng)
    if kind == "monster":
        return "monster", make_monster(rng, args[0])
    if kind == "scream":
        return "scream", make_scream(rng)
    if kind == "hum":
        return "speech", make_hum(rng, float(args[0]))
    if kind == "ambience":
        return "ambience", make_ambience(rng, args[0])
    if kind == "speech":
        return "speech", speak(None, args[0], " ".join(args[1:]), tmp)
    if kind == "voiceloop":
        # A line that a character repeats: the pause after it is part of the loop.
        return "speech", speak(None, args[0], " ".join(args[2:]), tmp) + silence(float(args[1]))
    if kind == "chime":
        return "beacon", make_chime(rng, float(args[0]))
    if kind == "splash":
        return "splash", make_splash_chord(rng)
    raise SoundError(f"unknown recipe '{kind}'")


def parse_line(line):
    fields = shlex.split(line, comments=True)
    if len(fields) < 2:
        return None
    return fields[0], fields[1], fields[2:]


def stamp_of(line):
    """What the file was made from: the recipe and this synthesizer."""
    with open(os.path.abspath(__file__), "rb") as f:
        code = f.read()
    return hashlib.sha256(code + b"\0" + line.encode("utf-8")).hexdigest()


def make(line, data_root):
    parsed = parse_line(line)
    if parsed is None:
        raise SoundError("empty recipe")
    rel, kind, args = parsed
    name = os.path.splitext(os.path.basename(rel))[0]
    out_path = os.path.join(data_root, rel)
    # Another build folder may have made this very file already: the stamp beside the content
    # says from what, so an unchanged sound is only touched, not made again.
    stamp_path = os.path.join(data_root, "mv1", ".stamps", rel + ".stamp")
    stamp = stamp_of(line)
    try:
        with open(stamp_path, encoding="utf-8") as f:
            if f.read().strip() == stamp and os.path.exists(out_path):
                os.utime(out_path)
                return name, None, None, None
    except OSError:
        pass
    try:
        rng = random.Random(zlib.crc32(rel.encode("utf-8")))
        with tempfile.TemporaryDirectory(prefix="moravel-sound-") as tmp:
            category, x = synthesize(kind, args, rng, tmp)
            x = level_to(x, TARGETS[category])
            os.makedirs(os.path.dirname(out_path), exist_ok=True)
            partial = out_path + ".part"
            if rel.endswith(".wav"):
                write_wav(partial, x, channels=2)
            else:
                wav_path = os.path.join(tmp, "in.wav")
                write_wav(wav_path, x)
                encode_m4a(wav_path, partial)
            peak_db, level_db = check_range(category, partial)
            os.replace(partial, out_path)
            os.makedirs(os.path.dirname(stamp_path), exist_ok=True)
            with open(stamp_path, "w", encoding="utf-8") as f:
                f.write(stamp + "\n")
    except SoundError as error:
        try:
            os.remove(out_path + ".part")
        except OSError:
            pass
        raise SoundError(f"sound {name} ({rel}): {error}")
    return name, category, peak_db, level_db


def report(manifest, data_root):
    rows, failures = [], 0
    with open(manifest, encoding="utf-8") as f:
        lines = [p for p in (parse_line(l) for l in f) if p]
    for rel, kind, args in lines:
        path = os.path.join(data_root, rel)
        if not os.path.exists(path):
            print(f"missing: {rel}")
            failures += 1
            continue
        category = synthesize_category(kind)
        peak_db, level_db = measure(decode(path))
        rows.append((category, peak_db, level_db, rel))
    for category in sorted(TARGETS):
        mine = [r for r in rows if r[0] == category]
        if mine:
            print(f"{category:9} {len(mine):3} files  level {min(r[2] for r in mine):6.1f} to "
                  f"{max(r[2] for r in mine):6.1f} dBFS (target {TARGETS[category]:.0f})  "
                  f"peak max {max(r[1] for r in mine):5.1f} dBFS")
    if rows:
        print(f"all       {len(rows):3} files  level {min(r[2] for r in rows):6.1f} to "
              f"{max(r[2] for r in rows):6.1f} dBFS  peak max {max(r[1] for r in rows):5.1f} dBFS")
    for category, peak_db, level_db, rel in rows:
        target = TARGETS[category]
        if peak_db > PEAK_LIMIT or abs(level_db - target) > LEVEL_TOLERANCE:
            print(f"out of range: {rel}: peak {peak_db:.1f}, level {level_db:.1f} dBFS")
            failures += 1
    return 1 if failures else 0


def synthesize_category(kind):
    return {"step": "step", "shuffle": "foley", "trip": "foley", "wall": "foley",
            "beacon": "beacon", "telephone": "beacon", "monster": "monster", "scream": "scream",
            "hum": "speech", "ambience": "ambience", "speech": "speech", "voiceloop": "speech",
            "chime": "beacon",
            "splash": "splash"}[kind]


def main(argv):
    if len(argv) == 4 and argv[1] == "--report":
        return report(argv[2], argv[3])
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        line = f.read().strip()
    try:
        make(line, argv[2])
    except SoundError as error:
        print(f"make_sound: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
