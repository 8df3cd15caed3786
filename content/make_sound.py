#!/usr/bin/env python3
"""Makes one sound of the campaign from its recipe: synthesis of our own (footsteps, foley,
beacons, monsters, atmospheres), espeak-ng for spoken lines, FFmpeg's own AAC encoder for the
.m4a files. Levels in dB are dBFS; "level" means the gated RMS of 50 ms blocks louder than
-50 dBFS, so silence between footsteps or words does not pull a sound's level down.

Every sound is levelled to its category's target, with its peak held under PEAK_CEILING, and
the encoded file is decoded again and measured: a file out of range fails the build.

A recipe "record" makes the sound from recordings of a Debian package instead (see recordings.py
for how they are fetched and credited): its takes cut, pitched, filtered and mixed, then levelled,
encoded and measured like every other sound.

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
import sys
import tempfile
import hashlib
import wave
import zlib

import recordings

RATE = 44100
PEAK_CEILING = -9.0  # dBFS, before encoding: headroom for the mix of many sources at the
#                     engine's default master volume of 1.4 (+2.9 dB)
PEAK_LIMIT = -7.0  # dBFS, measured on the encoded file
LEVEL_TOLERANCE = 3.0  # dB either side of the category's target, measured on the encoded file

# Category -> target level (gated RMS, dBFS). Footsteps sit under voices and beacons; the
# atmospheres are a bed, well under everything the player must follow.
TARGETS = {
    "step": -30.0,
    "foley": -28.0,
    "beacon": -27.0,
    "monster": -25.0,
    "ambience": -36.0,
    "speech": -25.0,
    "scream": -23.0,
    "splash": -22.0,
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


def onset(x, ms=0.4):
    """A struck sound's first fraction of a millisecond: fast enough to be heard as a sharp
    transient, slow enough not to be a digital step (which clicks the same on any material)."""
    n = max(1, int(ms * RATE / 1000))
    for i in range(min(n, len(x))):
        x[i] *= i / n
    return x


def tick(rng, n, low, high, tau, attack_ms=0.3):
    """A contact transient: band-limited noise with a sub-millisecond rise and a fast decay."""
    return onset(mul(band(white(rng, n), low, high), decay_env(n, 0.0, tau)), attack_ms)


def envelope_of(x, ms=10.0):
    """A smoothed amplitude envelope (one-pole follower of the rectified signal)."""
    a = math.exp(-1.0 / (ms * RATE / 1000))
    out, e = [], 0.0
    for v in x:
        e = a * e + (1 - a) * abs(v)
        out.append(e)
    return out


def breath(rng, x, amount, low=2000, high=8000):
    """Air in a voice: noise in the band where the head's cues live, following the voice."""
    env = envelope_of(x)
    peak = max(1e-9, max(env))
    hiss = band(white(rng, len(x)), low, high)
    hpeak = max(1e-9, max(abs(v) for v in hiss))
    return [v + amount * peak * (e / peak) * h / hpeak for v, e, h in zip(x, env, hiss)]


def presence(x, gain, freq=2000):
    """A high-shelf lift: the part above `freq` added again, `gain` times over."""
    hi = biquad(biquad(x, "hp", freq), "hp", freq)
    return [a + gain * b for a, b in zip(x, hi)]


def click_in(x, ms=2.0):
    """Soft start and end, so a one-shot never begins or ends on a step."""
    n = min(len(x) // 2, int(ms * RATE / 1000))
    for i in range(n):
        g = i / n
        x[i] *= g
        x[-1 - i] *= g
    return x


# The AAC encoder works in frames of 1024 samples. A loop of a whole number of frames decodes to
# exactly its own length; any other length comes back with the last frame padded with silence,
# which would be heard as a gap at every turn of the loop.
AAC_FRAME = 1024


def loop_samples(seconds):
    """The length of a loop of about `seconds`, in whole encoder frames."""
    return max(1, round(seconds * RATE / AAC_FRAME)) * AAC_FRAME


def loop_crossfade(x, fade_seconds):
    """A seamless loop: the last `fade` samples are faded into the first ones, equal power.
    The loop is cut to whole encoder frames first."""
    f = int(fade_seconds * RATE)
    x = x[: (len(x) - f) // AAC_FRAME * AAC_FRAME + f]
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
    # Hard grounds: the heel lands first, a sub-millisecond transient whose energy lies well
    # above the body's own resonance; then the floor answers in its own way.
    if ground == "wood":
        # Planks: a hollow, mid-pitched knock that rings for a few tens of milliseconds.
        n = int(0.22 * short * RATE)
        knock = onset(partials(n, [330 * pitch, 720 * pitch, 1240 * pitch, 1900 * pitch],
                               [0.035, 0.025, 0.014, 0.008], [0.7, 1.0, 0.6, 0.35], rng))
        heel = tick(rng, n, 1200 * pitch, 6000, 0.004)
        return [a + 3.5 * b for a, b in zip(knock, heel)]
    if ground == "stone":
        # Stone: dense and dead, so almost all of it is the heel's crack, bright and short.
        n = int(0.16 * short * RATE)
        crack = tick(rng, n, 1800 * pitch, 9000, 0.0035, 0.2)
        tock = onset(partials(n, [1450 * pitch, 2600 * pitch], [0.012, 0.008], [0.35, 0.25], rng))
        thud = onset(partials(n, [160 * pitch], [0.012], [0.15], rng), 1.0)
        grit = mul(band(white(rng, n), 3000, 8000), decay_env(n, 0.015, 0.015))
        return [2.2 * a + b + c + 0.25 * d for a, b, c, d in zip(crack, tock, thud, grit)]
    if ground == "metalbridge":
        # A metal deck: the heel's clank, then plates ringing for most of a second.
        n = int(0.7 * short * RATE)
        ring = onset(partials(n, [f * pitch for f in (523, 1307, 2171, 3389, 4790, 6870)],
                              [0.28, 0.2, 0.12, 0.07, 0.05, 0.035],
                              [0.35, 0.5, 0.5, 0.45, 0.4, 0.35], rng))
        clank = tick(rng, n, 3000, 12000, 0.006, 0.2)
        return [a + 2.0 * b for a, b in zip(ring, clank)]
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
        # The spray thrown up as the foot breaks the surface.
        spray = mul(band(white(rng, n), 2500, 9000), decay_env(n, 0.01, 0.05))
        splash = [a + 0.6 * b for a, b in zip(splash, spray)]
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
        # A small bell: the clapper's ping, then inharmonic partials up to ten times the note,
        # the upper ones nearly as long-lived as the lower ones, as in a hand bell.
        ring = partials(n, [f, 2.76 * f, 5.40 * f, 8.93 * f, 13.34 * f, 18.64 * f],
                        [0.40, 0.32, 0.26, 0.22, 0.18, 0.14], [0.35, 0.45, 0.6, 0.75, 0.9, 0.8],
                        rng)
        ping = tick(rng, n, 5000, 14000, 0.006)
        return onset([a + 1.2 * b for a, b in zip(ring, ping)], 0.3)
    if kind == "knock":
        # Knuckles on a door: the contact's crack, the panel's hollow knock under it.
        panel = partials(n, [150, 330, 700, 1150, 2350, 3700], [0.04, 0.025, 0.014, 0.01, 0.006,
                                                                 0.004],
                         [0.4, 0.4, 0.4, 0.45, 0.5, 0.45], rng)
        crack = tick(rng, n, 4000, 14000, 0.02)
        return onset([a + 1.8 * b for a, b in zip(panel, crack)], 0.3)
    if kind == "brass":
        # A horn: rich in harmonics, the upper ones strong as a horn's are at a firm blow, with
        # the breath of the player in the attack.
        out = []
        amps = [h ** -0.35 for h in range(1, 29)]
        for i in range(n):
            t = i / RATE
            env = min(1.0, t / 0.04) * math.exp(-max(0.0, t - 0.35) / 0.08)
            vib = 1.0 + 0.004 * math.sin(2 * math.pi * 5.5 * t)
            v = sum(a * math.sin(2 * math.pi * f * h * vib * t)
                    for h, a in enumerate(amps, 1) if f * h < 16000)
            out.append(env * v)
        return breath(rng, out, 0.9, 4500, 11000)
    raise SoundError(f"unknown strike '{kind}'")


def make_beacon(rng, kind, freq, period, hits):
    """Strikes at the given times inside one period; tails wrap round, so the loop is seamless."""
    out = [0.0] * loop_samples(period)
    for at in hits:
        add_at(out, strike(len(out), freq, kind, rng), int(at * RATE), 1.0, wrap=True)
    return out


def make_chime(rng, freq):
    out = silence(1.6)
    add_at(out, strike(len(out), freq, "bell", rng), 0)
    add_at(out, strike(len(out) - int(0.15 * RATE), freq * 1.5, "bell", rng), int(0.15 * RATE), 0.8)
    return click_in(out, 20)


def make_telephone(rng):
    """An old telephone's bells: a clapper striking two small bells twenty times a second."""
    out = [0.0] * loop_samples(3.0)
    for burst in (0.0, 0.6):
        for k in range(int(0.4 * 20)):
            m = int(0.12 * RATE)
            hit = partials(m, [1020, 1290, 2650, 3480, 4710, 6130, 7870, 9420],
                           [0.04, 0.035, 0.02, 0.02, 0.018, 0.016, 0.014, 0.012],
                           [0.4, 0.35, 0.5, 0.6, 0.7, 0.75, 0.7, 0.6], rng)
            clap = tick(rng, m, 5000, 13000, 0.003)
            add_at(out, onset([a + 0.6 * b for a, b in zip(hit, clap)]),
                   int((burst + k / 20) * RATE), 0.5, True)
    return out


# ---------------------------------------------------------------- monsters and voices

def growl(rng, seconds, f0, rough, rate_hz, rasp=1.0):
    """A throat: a buzzing source whose pulses carry harmonics far up, roughness in the low
    band, and the rasp of air forced through it (the hiss a real growl carries above 2 kHz)."""
    n = int(seconds * RATE)
    out, phase = [], 0.0
    wobble = white(rng, n)
    wobble = biquad(biquad(wobble, "lp", 8.0), "lp", 8.0)
    peak = max(1e-9, max(abs(v) for v in wobble))
    harmonics = max(12, int(7000 / f0))
    # Each harmonic's own weight, computed once: a voice's slope, -6 dB an octave, with a
    # second formant lifting the band around 2.5 kHz.
    weights = [(1.0 / h) * (1.0 + 3.0 * math.exp(-((h * f0 - 2500) / 1200) ** 2))
               for h in range(1, harmonics + 1)]
    for i in range(n):
        t = i / RATE
        f = f0 * (1.0 + 0.25 * wobble[i] / peak)
        phase += 2 * math.pi * f / RATE
        saw = sum(w * math.sin(h * phase) for h, w in enumerate(weights, 1) if h * f < 16000)
        am = 0.6 + 0.4 * math.sin(2 * math.pi * rate_hz * t)
        out.append(saw * am)
    noise = band(white(rng, n), 150, 1800)
    body = [a + rough * b for a, b in zip(out, noise)]
    return breath(rng, body, rasp, 4500, 11000)


def panting(rng, seconds, rate_hz, gain):
    """Breath through an open mouth: bursts of air, in and out, at `rate_hz`."""
    n = int(seconds * RATE)
    air = band(white(rng, n), 4000, 11000)
    env = [max(0.0, math.sin(2 * math.pi * rate_hz * i / RATE)) ** 2 for i in range(n)]
    return [gain * a * e for a, e in zip(air, env)]


def claws(rng, n, times):
    """Claws and pads striking the floor at a run: sharp ticks."""
    out = [0.0] * n
    for at in times:
        m = int(0.03 * RATE)
        add_at(out, tick(rng, m, 4000, 12000, 0.004), int(at * RATE), 1.0, True)
    return out


def make_monster(rng, voice):
    if voice == "idle":
        # Asleep on its feet: a low growl on every breath out, the breath itself heard.
        x = growl(rng, 4.5, 58, 0.6, 0.7, rasp=2.0)
        x = [a + b for a, b in zip(x, panting(rng, 4.5, 0.7, 0.9))]
        return loop_crossfade(x, 0.5)
    if voice == "aware":
        return loop_crossfade(growl(rng, 1.3, 120, 1.5, 11.0, rasp=3.0), 0.3)
    if voice == "chase":
        x = growl(rng, 2.0, 85, 1.0, 4.0, rasp=2.4)
        x = [a + b for a, b in zip(x, panting(rng, 2.0, 3.0, 1.5))]
        for k in range(5):
            add_at(x, make_wall(rng), int(k * 0.34 * RATE), 0.5)
        paws = claws(rng, len(x), [k * 0.34 + d for k in range(5) for d in (0.0, 0.06)])
        x = [a + 0.8 * b for a, b in zip(x, paws)]
        return loop_crossfade(x, 0.3)
    if voice == "attack":
        x = growl(rng, 1.8, 140, 2.0, 17.0, rasp=2.6)
        return loop_crossfade([math.tanh(2.5 * v) for v in x], 0.3)
    if voice == "notthere":
        out = silence(2.6)
        for k in range(4):
            n = int(0.16 * RATE)
            sniff = mul(band(white(rng, n), 2000, 8000), decay_env(n, 0.06, 0.04))
            add_at(out, sniff, int((0.15 + 0.3 * k) * RATE), 1.2)
        g = growl(rng, 1.1, 70, 0.5, 2.0, rasp=1.6)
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
    """A person humming to themselves, cold and short of breath: a four-second phrase through
    the nose (a buzz with harmonics far up), with the breath drawn between the notes."""
    out = [0.0] * loop_samples(4.0)
    for start, f, length in ((0.2, 220.0, 0.8), (1.1, 247.0, 0.6), (1.8, 196.0, 1.3)):
        f *= pitch
        n = int(length * RATE)
        harmonics = [h for h in range(1, 40) if f * h < 9000]
        weights = [(1.0 / h) * (1.0 + 4.0 * math.exp(-((h * f - 3000) / 1200) ** 2))
                   for h in harmonics]
        tone = []
        for i in range(n):
            t = i / RATE
            env = math.sin(math.pi * i / n) ** 2
            tone.append(env * sum(w * math.sin(2 * math.pi * f * h * t)
                                  for h, w in zip(harmonics, weights)))
        add_at(out, breath(rng, tone, 3.2, 4500, 11000), int(start * RATE), 1.0, wrap=True)
    # The breath in, before the phrase comes round again.
    m = int(0.6 * RATE)
    inhale = mul(band(white(rng, m), 4000, 11000),
                 [math.sin(math.pi * i / m) ** 2 for i in range(m)])
    add_at(out, inhale, int(3.25 * RATE), 0.5, wrap=True)
    return out


# ---------------------------------------------------------------- atmospheres

def make_ambience(rng, kind):
    if kind == "wind":
        n = int(9.0 * RATE)
        x = band(brown(rng, n), 120, 900)
        swell = [0.55 + 0.45 * math.sin(2 * math.pi * t / n * 2 - 1.0) for t in range(n)]
        hiss = biquad(white(rng, n), "bp", 2500, 0.8)
        return loop_crossfade([a * s + 0.05 * b * s for a, s, b in zip(x, swell, hiss)], 1.0)
    if kind == "shore":
        # Waves: the rumble of the swell, and the hiss of the foam as each one breaks.
        n = int(9.0 * RATE)
        x = biquad(white(rng, n), "lp", 1200)
        foam = band(white(rng, n), 2000, 10000)
        wave_env = [0.3 + 0.7 * math.sin(math.pi * ((i / RATE) % 4.0) / 4.0) ** 3 for i in range(n)]
        return loop_crossfade([e * (a + 1.1 * b) for a, b, e in zip(x, foam, wave_env)], 1.0)
    if kind == "drips":
        n = loop_samples(7.0)
        period = n / RATE
        fade = int(0.5 * RATE)
        out = [0.02 * w for w in loop_crossfade(biquad(brown(rng, n + fade), "lp", 400), 0.5)]
        for _ in range(9):
            m = int(0.05 * RATE)
            f0 = rng.uniform(1400, 2600)
            drop = [math.sin(2 * math.pi * f0 * (1 + 1.5 * i / m) * i / RATE)
                    * math.exp(-i / (0.012 * RATE)) for i in range(m)]
            # The drop meeting the water: a tiny splash before the bubble rings.
            splash = tick(rng, m, 3000, 10000, 0.002)
            drop = [a + 0.5 * b for a, b in zip(drop, splash)]
            add_at(out, drop, int(rng.uniform(0, period) * RATE), rng.uniform(0.4, 1.0), True)
        return out
    if kind == "machinery":
        n = loop_samples(4.0)
        step = RATE / n  # every partial a whole number of cycles in the loop

        def whole(f):
            return round(f / step) * step

        out = []
        for i in range(n):
            t = i / RATE
            v = (math.sin(2 * math.pi * whole(50) * t) + 0.5 * math.sin(2 * math.pi * whole(100.25) * t)
                 + 0.25 * math.sin(2 * math.pi * whole(150) * t)
                 + 0.2 * math.sin(2 * math.pi * whole(331.5) * t))
            out.append(v * (0.8 + 0.2 * math.sin(2 * math.pi * 2 * step * t)))
        for k in range(2):
            add_at(out, strike(n, 180, "bell", rng), int((0.5 + 2.0 * k) * RATE), 0.3, True)
        # The clockwork: an escapement ticking twice a second, a tock a little lower.
        for k in range(8):
            m = int(0.05 * RATE)
            f = 3200 if k % 2 == 0 else 2600
            hit = partials(m, [f, 1.53 * f, 2.3 * f], [0.006, 0.004, 0.003], [1.0, 0.7, 0.5], rng)
            clack = tick(rng, m, 4000, 12000, 0.003)
            add_at(out, onset([a + 0.8 * b for a, b in zip(hit, clack)]), int(k * 0.5 * RATE),
                   2.0, True)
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


# Voices of the characters lying in the dark, always placed in the world.
PLACED_VOICES = {"child", "keeper"}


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
    if voice in PLACED_VOICES:
        # The characters are heard in the dark and must be found: their voices get the air and
        # presence a voice close by has, where the head's cues live.
        out = breath(random.Random(zlib.crc32(text.encode("utf-8"))),
                     presence(presence(out, 2.0), 6.0, 4500), 2.8, 4500, 11000)
    return click_in(out + silence(0.25), 5)


# ---------------------------------------------------------------- recordings

# What one layer of a recorded sound may say (OPTION=VALUE after its file=), and the default.
LAYER_OPTIONS = {
    "at": 0.0,  # seconds into the sound where the layer begins
    "from": 0.0,  # seconds into the recording where the cut begins
    "length": 0.0,  # seconds of the recording kept (0: to its end)
    "pitch": 1.0,  # playback rate: 1.03 plays 3 % higher and shorter
    "hp": 0.0,  # high-pass corner in Hz (0: none)
    "lp": 0.0,  # low-pass corner in Hz (0: none)
    "presence": 0.0,  # the part above 2 kHz added again this many times: a high shelf
    "gain": 0.0,  # dB, against the other layers
    "rise": 0.3,  # ms of fade-in at the start of the cut: a fraction of one keeps a cut from
    #               clicking without blunting the attack; tens of them make a foot dragged in
    "fade": 10.0,  # ms of fade-out at the end of the cut
}
# A take made from another by its pitch stays the same ground; a fall is the body's weight on it.
PITCH_RANGE = (0.75, 1.25)


def decode_recording(path):
    """A recording as float samples at the content rate, one channel (FFmpeg's own down-mix and
    resampler, single-threaded: the same file always gives the same samples)."""
    raw = run([ffmpeg(), "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-f", "f32le",
               "-ac", "1", "-ar", str(RATE), "-"], "ffmpeg (decode recording)")
    return [s for (s,) in struct.iter_unpack("<f", raw[: len(raw) // 4 * 4])]


def layer_options(path, given):
    options = dict(LAYER_OPTIONS)
    for key, text in given.items():
        if key not in LAYER_OPTIONS:
            raise SoundError(f"unknown option '{key}' for {os.path.basename(path)}")
        try:
            options[key] = float(text)
        except ValueError:
            raise SoundError(f"option {key}={text} is not a number")
    if not PITCH_RANGE[0] <= options["pitch"] <= PITCH_RANGE[1]:
        raise SoundError(f"pitch {options['pitch']} outside {PITCH_RANGE[0]} to {PITCH_RANGE[1]}")
    return options


def recorded_layer(x, o):
    """One take of a recording: cut, pitched, filtered, faded."""
    start = int(o["from"] * RATE)
    if start >= len(x):
        raise SoundError(f"the cut begins at {o['from']} s, after the recording's end")
    x = x[start:]
    if o["length"] > 0:
        x = x[: int(o["length"] * RATE)]
    if o["pitch"] != 1.0:
        # Linear interpolation: the changes are a few percent, far below any audible aliasing.
        n = int((len(x) - 1) / o["pitch"])
        out = []
        for i in range(n):
            p = i * o["pitch"]
            k = int(p)
            out.append(x[k] + (x[k + 1] - x[k]) * (p - k))
        x = out
    if o["hp"] > 0:
        x = biquad(x, "hp", o["hp"])
    if o["lp"] > 0:
        x = biquad(x, "lp", o["lp"])
    if o["presence"] > 0:
        x = presence(x, o["presence"])
    g = 10 ** (o["gain"] / 20)
    x = [v * g for v in x]
    onset(x, o["rise"])
    f = min(len(x), int(o["fade"] * RATE / 1000))
    for i in range(f):
        x[len(x) - f + i] *= 1.0 - (i + 1) / f
    return x


def make_recorded(args, tmp):
    """(category, samples) of a recorded sound: its layers mixed at their times."""
    try:
        source = recordings.parse_record("", args)
    except recordings.RecordingError as error:
        raise SoundError(str(error))
    if source.category not in TARGETS:
        raise SoundError(f"unknown category '{source.category}'")
    out = []
    for path, given in source.layers:
        options = layer_options(path, given)
        where = recordings.unpacked(source.package, source.version, path)
        if not os.path.isfile(where):
            raise SoundError(f"{path} of {source.package} {source.version} is not in the cache "
                             f"({where}); the content build fetches it first")
        layer = recorded_layer(decode_recording(where), options)
        at = int(options["at"] * RATE)
        if len(out) < at + len(layer):
            out += [0.0] * (at + len(layer) - len(out))
        add_at(out, layer, at)
    return source.category, click_in(out, 0.3)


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


def transient_trim(x):
    """How far under its category's target a very peaky sound is levelled (within the tolerance):
    sharp transients, rounded off by the limiter, overshoot again in the encoder."""
    peak_db, level_db = measure(x)
    return max(0.0, min(LEVEL_TOLERANCE - 0.5, peak_db - level_db - 18.0))


def level_to(x, target):
    """Gain to the target level; peaks that would then pass the ceiling are rounded off by a
    soft limiter (speech and growls have a high crest factor) rather than the level lowered."""
    peak_db, level_db = measure(x)
    if level_db <= -119:
        raise SoundError("the synthesis produced silence")
    g = 10 ** ((target - level_db) / 20)
    # The gate sees other blocks at the new gain (a long quiet tail drops under it), so the gain
    # is corrected until the level holds.
    for _ in range(3):
        level_db = measure([v * g for v in x])[1]
        g *= 10 ** ((target - level_db) / 20)
    ceiling = 10 ** (PEAK_CEILING / 20)
    knee = 0.7 * ceiling
    out = []
    for v in x:
        y = v * g
        a = abs(y)
        if a > knee:
            over = (a - knee) / (ceiling - knee)
            y = math.copysign(knee + (ceiling - knee) * math.tanh(over), y)
        out.append(y)
    return out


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
    return recordings.run(cmd, what, error=SoundError)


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


def check_range(category, path, loop_length=None):
    decoded = decode(path)
    if loop_length is not None and len(decoded) != loop_length:
        raise SoundError(f"the loop decodes to {len(decoded)} samples, not its own {loop_length}: "
                         f"it would not loop seamlessly")
    peak_db, level_db = measure(decoded)
    target = TARGETS[category]
    if peak_db > PEAK_LIMIT:
        raise SoundError(f"clips: peak {peak_db:.1f} dBFS above {PEAK_LIMIT} dBFS")
    if abs(level_db - target) > LEVEL_TOLERANCE:
        raise SoundError(f"level {level_db:.1f} dBFS outside {target - LEVEL_TOLERANCE:.0f} to "
                         f"{target + LEVEL_TOLERANCE:.0f} dBFS for a {category} sound")
    return peak_db, level_db


# ---------------------------------------------------------------- recipes

# Recipes whose sounds the levels loop (beacons, voices, atmospheres); a monster's not-there
# sound ("monster notthere") is the one monster voice played once.
LOOP_RECIPES = {"beacon", "telephone", "ambience", "hum", "voiceloop"}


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
        line = speak(None, args[0], " ".join(args[2:]), tmp) + silence(float(args[1]))
        return "speech", line + [0.0] * (-len(line) % AAC_FRAME)
    if kind == "chime":
        return "beacon", make_chime(rng, float(args[0]))
    if kind == "splash":
        return "splash", make_splash_chord(rng)
    if kind == "record":
        return make_recorded(args, tmp)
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
            x = level_to(x, TARGETS[category] - transient_trim(x))
            os.makedirs(os.path.dirname(out_path), exist_ok=True)
            partial = out_path + ".part"
            if rel.endswith(".wav"):
                write_wav(partial, x, channels=2)
            else:
                wav_path = os.path.join(tmp, "in.wav")
                write_wav(wav_path, x)
                encode_m4a(wav_path, partial)
            loops = kind in LOOP_RECIPES or (kind == "monster" and args[0] != "notthere")
            loop_length = len(x) if loops and not rel.endswith(".wav") else None
            if loop_length is not None and loop_length % AAC_FRAME:
                raise SoundError(f"a loop of {loop_length} samples is not whole encoder frames")
            peak_db, level_db = check_range(category, partial, loop_length)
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
        category = args[0] if kind == "record" else synthesize_category(kind)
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
