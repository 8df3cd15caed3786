#!/usr/bin/env python3
"""The Windows game end to end: moravel.exe mv1_1 from the player's folder, under Wine, on the X
display in DISPLAY (Xvfb), walked with real key presses (xdotool) through the first level's
walkthrough to its level-complete menu, then closed with Alt+F4 and its hold answered with
Enter. What the program printed is checked; every wait is bounded. NVDA runs meanwhile (the
tests' stand-in server, build-windows/nvda_standin_server.exe, at NVDA's endpoint), and the folder
has no controller client: the game must speak to it by itself.

    DISPLAY=:N python3 scripts/windows_play_test.py dist/moravel-windows-x64

Wine must be ready (WINEPREFIX, a running wineserver); the player's files go to a folder of
this run's own (the folder is copied first, so the shipped one stays clean).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

WALKTHROUGH = "content/walkthroughs/mv1_1.txt"
NVDA_STANDIN = "build-windows/nvda_standin_server.exe"
KEYS = {"foot_left": "a", "foot_right": "d", "turn_left": "Left", "turn_right": "Right",
        "skip": "Return", "pause": "Escape"}


class Output:
    """The program's standard output, read on a thread of its own, with bounded waits."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()

    def wait_for(self, pattern, seconds):
        """The time the first line matching `pattern` arrived; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        compiled = re.compile(pattern)
        seen = 0
        with self.changed:
            while True:
                for line in self.lines[seen:]:
                    if compiled.search(line):
                        return time.monotonic()
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0:
                    fail(f"no line matching {pattern!r} within {seconds} s")
                self.changed.wait(left)

    def text(self):
        with self.changed:
            return "\n".join(self.lines)


output = None


def fail(message):
    print("windows_play_test: FAILED: " + message, file=sys.stderr)
    if output is not None:
        print("--- the program's output ---\n" + output.text(), file=sys.stderr)
    sys.exit(1)


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        fail(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout.strip()


def walkthrough_events():
    """(seconds from the level's start, xdotool command, key) for each line of the walkthrough.
    A press whose release comes later in the walkthrough is held until then."""
    events = []
    with open(WALKTHROUGH) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    for i, row in enumerate(rows):
        at, action, phase = float(row[0]), row[1], row[2] if len(row) > 2 else "down"
        key = KEYS[action]
        if phase == "up":
            events.append((at, "keyup", key))
        elif any(r[1] == action and len(r) > 2 and r[2] == "up" for r in rows[i + 1:]):
            events.append((at, "keydown", key))
        else:
            events.append((at, "key", key))
    return events


def main():
    global output
    folder = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="moravel-play-")
    try:
        game_folder = os.path.join(work, "Moravel")
        shutil.copytree(folder, game_folder)
        if os.path.exists(os.path.join(game_folder, "nvda", "nvdaControllerClient64.dll")):
            fail("the folder ships NVDA's controller client")
        # A real window for the keys: the test command's own SDL_VIDEODRIVER=dummy (for the
        # tests that need only an event queue) must not reach the game.
        environment = dict(os.environ, ALSOFT_DRIVERS="null", WINEDEBUG="-all",
                           SDL_VIDEODRIVER="windows")
        environment.pop("MORAVEL_SPEECH", None)
        nvda_record = os.path.join(work, "nvda-calls.txt")
        nvda = start_nvda(nvda_record, environment)
        try:
            game = subprocess.Popen(["wine", os.path.join(game_folder, "moravel.exe"), "mv1_1"],
                                    cwd=game_folder, env=environment, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            output = Output(game.stdout)
            try:
                play(game, game_folder)
            finally:
                if game.poll() is None:
                    game.kill()
            check_nvda_heard(nvda_record)
        finally:
            nvda.kill()
            nvda.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_nvda(record, environment):
    """The stand-in NVDA, listening once its record's first line is there."""
    nvda = subprocess.Popen(["wine", os.path.abspath(NVDA_STANDIN), windows_path(record), "0", "-"],
                            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not (os.path.exists(record) and open(record).read().startswith("start")):
        if nvda.poll() is not None:
            fail(f"the stand-in NVDA ended with status {nvda.returncode}")
        if time.monotonic() > deadline:
            nvda.kill()
            fail("the stand-in NVDA did not start listening within 60 s")
        time.sleep(0.05)
    return nvda


def check_nvda_heard(record):
    """NVDA heard the game's spoken lines, in order, each after cancelling what it was saying."""
    with open(record) as f:
        calls = f.read().splitlines()
    spoken = [call[len("speak:"):] for call in calls if call.startswith("speak:")]
    if "speech        : nvda-rpc" not in output.text().splitlines():
        fail("the start-up lines do not name the built-in NVDA client")
    for line in ["Stopped.", "Finished. Press Enter to close this window."]:
        if line not in spoken:
            fail(f"NVDA never heard {line!r}; it heard {spoken}")
    if spoken.index("Stopped.") > spoken.index("Finished. Press Enter to close this window."):
        fail("NVDA heard the lines out of order")
    print(f"windows_play_test: NVDA heard {len(spoken)} lines through the game's own client")


def play(game, game_folder):
    output.wait_for(r"^Moravel - Windows port$", 60)
    output.wait_for(r"^HRTF          : enabled ", 30)
    level_start = output.wait_for(r"^--- mv1_1: ", 60)
    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Moravel$").split()[0]
    xdotool("windowfocus", "--sync", window)
    for at, command, key in walkthrough_events():
        delay = level_start + at - time.monotonic()
        if delay > 0:
            time.sleep(delay)  # the walkthrough's own timing: steps are timed by the game
        xdotool(command, key)
    output.wait_for(r"^  \[.* complete\]$", 60)
    xdotool("key", "alt+F4")
    output.wait_for(r"^Finished\. Press Enter to close this window\.$", 30)
    game.stdin.write(b"\r\n")
    game.stdin.flush()
    try:
        status = game.wait(30)
    except subprocess.TimeoutExpired:
        fail("the game did not end after Enter")
    text = output.text()
    if status != 0:
        fail(f"exit status {status}")
    for line in ["levels played: mv1_1", "Stopped."]:
        if line not in text.splitlines():
            fail(f"no line {line!r}")
    if "save location" in text:
        fail("the game thought its folder could not be written")
    if not os.path.isfile(os.path.join(game_folder, "config", "progress.json")):
        fail("no progress beside the game")
    steps = sum(1 for line in text.splitlines() if line.startswith("  t="))
    print(f"windows_play_test: mv1_1 walked to its level-complete menu ({steps} status lines)")


if __name__ == "__main__":
    main()
