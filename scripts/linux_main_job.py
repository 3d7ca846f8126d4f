#!/usr/bin/env python3
"""The Linux main job: a teacher at the whiteboard, scripted, with the Linux
programs. Starts the suite with `zelvoctl start`, waits until the driver
tracks, runs `zelvoctl calibrate 9`, confirms the prompt it sees on the
SDL2 screen, touches each green target it finds in screen captures, writes
"HELLO", draws a frame 4 px inside the screen's border and taps its corners
(the Wine job's strokes, scripts/main_job.py), and stops the suite with
`zelvoctl stop`. The figures per region are the Wine job's table.

The pen is the receiver model's (pen scripts through its control FIFO); the
person sees only the screen (xwd captures), clicks with xdotool, and reads
the pointer and its left button back from the X server (XQueryPointer,
100 times a second).

usage: linux_main_job.py --suite DIR --control FIFO --out DIR

Runs on the display that tests/linux/main_job.sh prepares: DISPLAY,
XDG_RUNTIME_DIR and WB_LOOPBACK_PORT set, the loopback build's programs
staged in DIR.
"""
import argparse
import ctypes
import ctypes.util
import math
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ.setdefault("WINE_TESTS", os.path.join(HERE, "..", "tests", "wine"))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import main_job as job  # noqa: E402  (the Wine job's pen, writing and figures)
from xwd_capture import Capture  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = job.SCREEN_WIDTH, job.SCREEN_HEIGHT
PROMPT_CAPTION = (0, 84, 166)  # the prompt's caption bar on the SDL2 screen
# The prompt's OK button, from the caption bar's top left corner.
PROMPT_OK_FROM_CAPTION = (190 - 10 - 45, 140 - 10 - 14)
timeline = job.timeline
Failure = job.Failure
wait_until = job.wait_until


class Suite:
    def __init__(self, folder):
        self.folder = folder
        self.err = open(os.path.join(folder, "suite.err"), "ab")
        self.pre_mode_steps = []

    def zelvoctl(self, *words, check=False):
        done = subprocess.run([os.path.join(self.folder, "zelvoctl"), *words], cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=self.err, text=True, timeout=30)
        if check and done.returncode != 0:
            raise Failure(f"zelvoctl {' '.join(words)} ended with {done.returncode}")
        return done.stdout

    def status(self):
        return dict(line.split(": ", 1) for line in self.zelvoctl("status").splitlines() if ": " in line)

    def pre_mode(self):
        value = self.status().get("preMode", "").split(" ")[0]
        return int(value) if value.lstrip("-").isdigit() else None

    def watch_pre_mode(self, until, seconds):
        """preMode steps into the timeline until it reads `until`."""
        def step():
            value = self.pre_mode()
            if value is not None and (not self.pre_mode_steps or self.pre_mode_steps[-1][1] != value):
                self.pre_mode_steps.append((timeline.now(), value))
                timeline.say("block", f"preMode {value}")
            return value == until
        wait_until(seconds, f"preMode {until}", step, interval=0.05)

    def programs(self):
        out = subprocess.run(["pgrep", "-f", f"^{self.folder}/zelvo"], capture_output=True, text=True).stdout
        return [pid for pid in out.split()]


def capture(folder, name):
    path = os.path.join(folder, f"{name}.xwd")
    subprocess.run(["xwd", "-root", "-silent", "-out", path], check=True, timeout=20)
    return Capture(path)


def prompt_caption(shot):
    pixels = job.exact_colour_pixels(shot, PROMPT_CAPTION)
    if len(pixels) < 100:
        return None
    return min(x for x, _ in pixels), min(y for _, y in pixels)


class PointerProbe:
    """The X server's pointer and left button, 100 times a second, as (monotonic, (x, y), down)."""
    BUTTON1_MASK = 1 << 8

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        ulong, integer, uint = ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        x11.XQueryPointer.argtypes = [ctypes.c_void_p, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                      ctypes.POINTER(integer), ctypes.POINTER(integer), ctypes.POINTER(integer),
                                      ctypes.POINTER(integer), ctypes.POINTER(uint)]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("the probe cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)
        self.readings = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        ulong, integer, uint = ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        root, child, x, y, wx, wy, mask = ulong(), ulong(), integer(), integer(), integer(), integer(), uint()
        while not self.stop.is_set():
            self.x11.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
            self.readings.append((time.monotonic(), (x.value, y.value), bool(mask.value & self.BUTTON1_MASK)))
            time.sleep(0.01)

    def end(self):
        self.stop.set()
        self.thread.join(timeout=5)
        return self.readings


class Person:
    def __init__(self, suite, pen, out):
        self.suite, self.pen, self.out = suite, pen, out
        self.figures = {}
        self.pngs = []

    def keep(self, shot_name, png_name):
        path = os.path.join(self.out, png_name + ".png")
        Capture(os.path.join(self.suite.folder, shot_name + ".xwd")).write_png(path)
        self.pngs.append(path)

    def calibrate(self):
        screen = subprocess.Popen([os.path.join(self.suite.folder, "zelvoctl"), "calibrate", "9"],
                                  cwd=self.suite.folder, stdout=subprocess.PIPE, stderr=self.suite.err, text=True)
        timeline.say("person", "runs zelvoctl calibrate 9")
        corner = wait_until(15, "prompt on the calibration screen",
                            lambda: prompt_caption(capture(self.suite.folder, "prompt")))
        self.keep("prompt", "linux-calibration-prompt")
        ok = (corner[0] + PROMPT_OK_FROM_CAPTION[0], corner[1] + PROMPT_OK_FROM_CAPTION[1])
        timeline.say("person", f"sees the prompt at {corner[0]},{corner[1]} and clicks OK at {ok[0]},{ok[1]}")
        subprocess.run(["xdotool", "mousemove", str(ok[0]), str(ok[1]), "click", "1"], check=True)
        requested = timeline.now()
        wait_until(10, "prompt closed", lambda: prompt_caption(capture(self.suite.folder, "shot")) is None)
        touched = []
        deadline = time.monotonic() + 120
        while screen.poll() is None:
            if time.monotonic() > deadline:
                raise Failure(f"calibration not finished within 120 s ({len(touched)} targets touched)")
            shot = capture(self.suite.folder, "calibration")
            target = job.green_target(shot)
            if target is None or any(math.dist(target, t) < 15 for t in touched):
                time.sleep(0.05)
                continue
            timeline.say("person", f"sees target {len(touched) + 1} blinking at {target[0]},{target[1]}")
            if not touched:
                self.figures["first target"] = timeline.now()
            if len(touched) == 4:
                self.keep("calibration", "linux-calibration-screen")
            self.pen.run([f"press {target[0]} {target[1]}", "hold 700", "lift"], f"target-{len(touched) + 1}")
            touched.append(target)
            self.figures["last touch"] = timeline.now()
            time.sleep(0.8)
        output = screen.communicate()[0].strip()
        self.figures["calibration"] = timeline.now() - requested
        timeline.say("person", f"sees the calibration screen close ({output})")
        if len(touched) != 9 or screen.returncode != 0:
            raise Failure(f"{len(touched)} of 9 targets, zelvoctl calibrate ended with {screen.returncode}")
        self.figures["targets"] = touched
        self.suite.watch_pre_mode(9, 30)

    def write(self, strokes, name):
        writing = job.Writing(strokes)
        timeline.say("person", f"writes {name}: {len(writing.strokes)} strokes and taps, "
                     f"{writing.length_ms / 1000:.1f} s")
        probe = PointerProbe()
        began = self.pen.run(writing.lines, name)
        time.sleep(writing.length_ms / 1000 + 0.3)
        return writing, [((at - began) * 1000, point, down) for at, point, down in probe.end() if at >= began]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--suite", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--worst-path-px", type=float, default=12.0,
                        help="fail when the pointer strays further from a stroke's path")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    suite = Suite(args.suite)
    person = Person(suite, job.Pen(args.control, args.suite), args.out)
    try:
        timeline.origin = time.monotonic()
        suite.zelvoctl("start", check=True)
        timeline.say("person", "runs zelvoctl start")
        suite.watch_pre_mode(9, 60)
        ready_at = timeline.now()
        person.calibrate()
        word, word_readings = person.write(job.hello(), "hello")
        edges, edge_readings = person.write(job.frame_and_corners(), "edges")
        stopped = timeline.now()
        suite.zelvoctl("stop", check=True)
        timeline.say("person", "runs zelvoctl stop")
        wait_until(20, "every program ended", lambda: not suite.programs())
        person.figures["exit"] = timeline.now() - stopped
    except Failure as failure:
        timeline.say("FAILED", str(failure))
        return 1

    samples = job.pen_samples(word, word_readings) + job.pen_samples(edges, edge_readings)
    table = job.format_table(job.region_table(samples))
    picture = os.path.join(args.out, "linux-pen-vs-pointer.svg")
    job.write_svg(picture, (word, edges), samples, person.figures["targets"],
                  "Linux, zelvohid, 9 targets, camera aimed", table)
    print()
    print("Figures (Linux programs: XTest pointer, SDL2 calibration screen)")
    print(f"  zelvoctl start to preMode 9:         {ready_at:.1f} s")
    print(f"  calibration, 9 targets:              {person.figures['calibration']:.1f} s (OK in the prompt to the "
          f"screen closed; first target seen to the last touched: "
          f"{person.figures['last touch'] - person.figures['first target']:.1f} s)")
    print(f"  pointer against the pen, per region (a pen sample at each reading of the X server's pointer, "
          f"about every 10 ms while the pen is down, from {job.SETTLE_MS} ms after each press):")
    for line in table:
        print(f"    {line}")
    print(f"  zelvoctl stop to every program ended: {person.figures['exit']:.1f} s")
    print("Captures")
    for png in person.pngs + [picture]:
        print(f"  {os.path.relpath(png)}")
    followed = [s for s in samples if s[2] is not None]
    worst = max((s[4] for s in followed), default=float("inf"))
    missed = len(samples) - len(followed)
    if not followed or worst > args.worst_path_px or missed > len(samples) // 10:
        print(f"FAILED: worst {worst:.1f} px off a stroke (limit {args.worst_path_px} px), "
              f"{missed} of {len(samples)} pen samples without the pointer's button down")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
