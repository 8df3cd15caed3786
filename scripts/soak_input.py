#!/usr/bin/env python3
"""Writes a moravel-sim script of random but plausible play, the same for the same seed.

    scripts/soak_input.py --seed N --duration SECONDS [--out FILE]

The player walks in bursts at varied tempo (now and then fast enough to trip), turns by
holding an arrow, walks while turning, stands still long enough for the inactivity nag,
skips, pauses and resumes, and nudges the master volume up and down without leaving its
range for long. Times are run seconds, strictly ordered, with key releases after presses.
"""
import argparse
import random
import sys


class Script:
    def __init__(self):
        self.lines = []
        self.last = 0.0

    def at(self, t, action, phase="down"):
        # Never backwards; ties keep their order of writing.
        t = max(t, self.last)
        self.last = t
        self.lines.append(f"{t:.4f} {action}" + ("" if phase == "down" else " up"))

    def press(self, t, action, hold=0.08):
        self.at(t, action)
        self.at(t + hold, action, "up")
        return t + hold


def walk(s, rng, t, turn=None):
    steps = rng.randint(3, 30)
    if rng.random() < 0.15:
        interval = rng.uniform(0.12, 0.25)  # a dash: the tempo trips the player
    else:
        interval = 60.0 / rng.uniform(50, 170)
    foot = rng.choice(["foot_left", "foot_right"])
    if turn:
        s.at(t, turn)
    for _ in range(steps):
        s.press(t, foot, hold=min(0.08, interval / 2))
        # A real player sometimes presses the same foot twice; the interpreter refuses it.
        if rng.random() > 0.03:
            foot = "foot_right" if foot == "foot_left" else "foot_left"
        t += interval * rng.uniform(0.85, 1.15)
    if turn:
        s.at(t, turn, "up")
    return t


def turn(s, rng, t):
    key = rng.choice(["turn_left", "turn_right"])
    hold = rng.uniform(0.05, 2.0)
    s.at(t, key)
    s.at(t + hold, key, "up")
    return t + hold + rng.uniform(0.1, 0.6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--duration", type=float, default=3600.0)
    parser.add_argument("--out", default="-")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    s = Script()
    volume_steps = 0  # 2 dB each, kept within a few steps of where it started
    t = rng.uniform(0.2, 1.0)
    while t < args.duration:
        kind = rng.choices(
            ["walk", "turn", "walk_turning", "idle", "skip", "pause", "volume"],
            weights=[40, 20, 8, 8, 6, 4, 6])[0]
        if kind == "walk":
            t = walk(s, rng, t)
        elif kind == "walk_turning":
            t = walk(s, rng, t, rng.choice(["turn_left", "turn_right"]))
        elif kind == "turn":
            t = turn(s, rng, t)
        elif kind == "idle":
            t += rng.choice([rng.uniform(0.5, 4.0), rng.uniform(10.0, 40.0)])
        elif kind == "skip":
            t = s.press(t, "skip") + rng.uniform(0.2, 2.0)
        elif kind == "pause":
            t = s.press(t, "pause") + rng.uniform(0.5, 15.0)
            t = s.press(t, "pause") + rng.uniform(0.2, 1.0)
        elif kind == "volume":
            up = volume_steps < -3 or (volume_steps <= 3 and rng.random() < 0.5)
            for _ in range(rng.randint(1, 3)):
                t = s.press(t, "volume_up" if up else "volume_down") + rng.uniform(0.1, 0.5)
                volume_steps += 1 if up else -1
        t += rng.uniform(0.0, 0.8)
    text = f"# soak input: seed {args.seed}, {args.duration:g} s\n" + "\n".join(s.lines) + "\n"
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
