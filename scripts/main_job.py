#!/usr/bin/env python3
"""A teacher at the whiteboard, scripted: starts Velmora.exe, waits for the
ready icon in the tray, calibrates with 9 targets that it finds on the
screen, writes "HELLO" on the board, draws a frame 4 px inside the screen's
border and taps its corners, and exits from the tray menu.

The pen is the receiver model's: each touch is a pen script handed to board 1
through the model's control FIFO. The person sees only the screen (xwd
captures) and clicks with xdotool; while the pen writes, pointer_probe.exe
reads the pointer and its left button as Windows sees them.

usage: main_job.py --suite DIR --control FIFO --out DIR [--camera KIND]

Runs on the desktop that scripts/run.sh prepares: DISPLAY, WINEPREFIX and
WB_LOOPBACK_PORT set, the programs staged in DIR, WORK naming that folder
for the Wine checks' shell helpers, WINE_TESTS naming tests/wine.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import threading
import time

WINE_TESTS = os.environ["WINE_TESTS"]
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, WINE_TESTS)
from debug_lines import CALL  # noqa: E402  (the +debugstr line pattern)
from xwd_capture import Capture  # noqa: E402

import codecs  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
GREEN = (40, 200, 60)
AMBER = (255, 176, 32)
RED = (220, 30, 30)
PROGRAMS = ("Velmora.exe", "Zelvo.exe", "ZelvoHID.exe", "ZelvoCom.exe")
# The dialogs the person clicks in, by title, and their controls' ids
# (IDOK, and the 9-point radio button of tray/tray_resources.h); where each
# control lies on the screen control_rect.exe asks Windows.
GRID_CHOICE = {"title": "Tabrix LT Drivers", "nine_points": 1003, "ok": 1}
PROMPT = {"title": "提示", "ok": 1}
MENU_ITEM_HEIGHT, MENU_FRAME = 22, 3
# Lines of the programs' debug output worth a place in the timeline.
NOTABLE_LINES = ("启动 ZelvoHID.exe", "Start calibration", "UpCal =", "System running", "refN=")


class Failure(Exception):
    pass


class Timeline:
    """Prints each event with the seconds since Velmora's start (or since the person began)."""

    def __init__(self):
        self.origin = time.monotonic()
        self.lock = threading.Lock()

    def now(self):
        return time.monotonic() - self.origin

    def say(self, who, text, at=None):
        with self.lock:
            print(f"[{self.now() if at is None else at:6.1f} s] {who:<9} {text}", flush=True)


timeline = Timeline()


def wait_until(seconds, what, condition, interval=0.2):
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"no {what} within {seconds} s")
        time.sleep(interval)


# --- the Wine checks' shell helpers (tests/wine/*_env.sh) ---------------------------

def helper(*words):
    """Runs one function of the Wine checks' helpers; its standard output."""
    script = ('source "$WINE_TESTS/wine_env.sh"; source "$WINE_TESTS/loopback_env.sh"; '
              'source "$WINE_TESTS/tray_env.sh"; "$@"')
    env = dict(os.environ, work=os.environ["WORK"], WB_WINE_PREFIX=os.environ["WINEPREFIX"])
    env.pop("WB_CAPTURES", None)  # captures become PNG files here, once, at the end
    done = subprocess.run(["bash", "-c", script, "helper", *words], env=env, capture_output=True, text=True,
                          timeout=60)
    return done.stdout.strip() if done.returncode == 0 else ""


def geometry(*words):
    """(x, y, width, height) from a geometry helper, or None."""
    values = helper(*words).split()
    return tuple(int(v) for v in values) if len(values) == 4 else None


def window_geometry(title):
    return geometry("geometry_of", f'"{title}": \\("velmora.exe"')


def click(x, y, button=1):
    helper("click", str(x), str(y), str(button))


def capture(name):
    """The whole screen now, as $WORK/NAME.xwd."""
    path = os.path.join(os.environ["WORK"], f"{name}.xwd")
    if os.path.exists(path):
        os.remove(path)
    # xwd now and then writes nothing while a window goes away: take it again.
    for _ in range(3):
        helper("capture", name)
        try:
            return Capture(path)
        except (OSError, ValueError, struct.error):
            time.sleep(0.1)
    raise Failure("xwd could not capture the screen")


# --- what the person sees ---------------------------------------------------------------

def colour_near(capture_, x, y, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(capture_.rgb(x, y), colour))


def icon_state(capture_, icon):
    """The tray icon's picture: ready (green spot), busy (amber), no driver (red stroke)."""
    x0, y0, width, height = icon
    counts = {name: sum(colour_near(capture_, x, y, colour) for y in range(y0, y0 + height)
                        for x in range(x0, x0 + width))
              for name, colour in (("ready", GREEN), ("busy", AMBER), ("no driver", RED))}
    best = max(counts, key=counts.get)
    return best if counts[best] > 3 else "unknown"


def exact_colour_pixels(capture_, colour):
    """Every (x, y) of exactly that colour: a byte search, fast on a whole screen."""
    value = sum(channel << ((mask & -mask).bit_length() - 1)
                for channel, mask in zip(colour, (capture_.red_mask, capture_.green_mask, capture_.blue_mask)))
    size = capture_.pixel_bytes
    pattern = value.to_bytes(size, "little" if capture_.little_endian else "big")
    pattern = pattern[:3] if capture_.little_endian else pattern[-3:]  # the colour bytes, not the pad
    skip = 0 if capture_.little_endian else size - 3
    found, data, start = [], capture_.pixels, 0
    while (at := data.find(pattern, start)) >= 0:
        start = at + 1
        row, column = divmod(at - skip, capture_.stride)
        if column % size == 0:
            found.append((column // size, row))
    return found


def green_target(capture_):
    """The centre of the blinking target if it shows green: the skin is symmetric about its centre."""
    pixels = [(x, y) for x, y in exact_colour_pixels(capture_, GREEN) if y < SCREEN_HEIGHT - 30]  # not the tray
    if len(pixels) < 30:
        return None
    return (round(sum(x for x, _ in pixels) / len(pixels)), round(sum(y for _, y in pixels) / len(pixels)))


def control_point(folder, dialog, control):
    """A dialog control's centre on the screen, as Windows places it (control_rect.exe)."""
    done = subprocess.run(["wine", "control_rect.exe", dialog["title"], str(dialog[control])], cwd=folder,
                          env=dict(os.environ, WINEDEBUG="-all"), capture_output=True, text=True, timeout=30)
    words = done.stdout.split()
    if done.returncode != 0 or len(words) < 4:
        raise Failure(f"no control {control} in the window \"{dialog['title']}\": {done.stdout.strip()}")
    x, y, width, height = (int(word) for word in words[:4])
    return x + width // 2, y + height // 2


# --- the suite as processes, the shared block and the debug output -----------------------

class Suite:
    def __init__(self, folder):
        self.folder = folder
        self.velmora = None
        self.running = set()
        self.pre_mode = None
        self.pre_mode_steps = []  # (seconds, value)
        self.debug_offset = 0
        self.stop = threading.Event()
        self.watchers = [threading.Thread(target=self._watch_programs, daemon=True),
                         threading.Thread(target=self._watch_block, daemon=True)]

    def start_velmora(self):
        with open(os.path.join(self.folder, "velmora.err"), "wb") as err, \
                open(os.path.join(self.folder, "velmora.out"), "wb") as out:
            self.velmora = subprocess.Popen(["wine", "Velmora.exe"], cwd=self.folder, stdout=out, stderr=err,
                                            env=dict(os.environ, WINEDEBUG="-all,+debugstr"))
        timeline.origin = time.monotonic()
        timeline.say("person", "starts Velmora.exe")
        for watcher in self.watchers:
            watcher.start()

    def programs_running(self):
        """The four programs among this run's Wine processes (others may run other copies on this machine)."""
        out = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True).stdout
        by_name = {p.lower(): p for p in PROGRAMS}
        running = set()
        for line in out.splitlines():
            pid, _, args = line.strip().partition(" ")
            program = by_name.get(args.strip().lower().rpartition("\\")[2])  # "Velmora.exe" or "Z:\\...\\Zelvo.exe"
            if program and self._in_this_prefix(pid):
                running.add(program)
        return running

    @staticmethod
    def _in_this_prefix(pid):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                return f"WINEPREFIX={os.environ['WINEPREFIX']}".encode() in f.read().split(b"\0")
        except OSError:
            return False

    def read_pre_mode(self):
        try:
            done = subprocess.run(["wine", "shared_block_tool.exe", "read", "preMode"], cwd=self.folder,
                                  capture_output=True, text=True, timeout=15, env=dict(os.environ, WINEDEBUG="-all"))
        except subprocess.TimeoutExpired:
            return None
        text = done.stdout.strip()
        return int(text) if done.returncode == 0 and text.lstrip("-").isdigit() else None

    def _watch_programs(self):
        """Programs coming and going and notable debug lines, into the timeline."""
        while not self.stop.is_set():
            running = self.programs_running()
            for program in sorted(running - self.running):
                timeline.say("suite", f"{program} runs")
            for program in sorted(self.running - running):
                timeline.say("suite", f"{program} ended")
            self.running = running
            self._notable_debug_lines()
            self.stop.wait(0.1)

    def _watch_block(self):
        """preMode steps, into the timeline; each read is a Wine process, a few tenths of a second."""
        while not self.stop.is_set():
            if "Velmora.exe" in self.running:
                before = timeline.now()
                value = self.read_pre_mode()
                at = (before + timeline.now()) / 2
                if value is not None and value != self.pre_mode:
                    self.pre_mode = value
                    self.pre_mode_steps.append((at, value))
                    timeline.say("block", f"preMode {value}", at)
            self.stop.wait(0.05)

    def _notable_debug_lines(self):
        path = os.path.join(self.folder, "velmora.err")
        with open(path, "rb") as stream:
            stream.seek(self.debug_offset)
            chunk = stream.read()
        complete = chunk[:chunk.rfind(b"\n") + 1]
        self.debug_offset += len(complete)
        for raw in complete.splitlines():
            match = CALL.search(raw)
            if not match:
                continue
            text = codecs.escape_decode(match.group(1))[0].decode("gbk", "replace").strip()
            if any(key in text for key in NOTABLE_LINES):
                timeline.say("debug", text)

    def wait_pre_mode(self, value, seconds):
        return wait_until(seconds, f"preMode {value}", lambda: self.pre_mode == value)

    def end_watch(self):
        self.stop.set()
        for watcher in self.watchers:
            watcher.join(timeout=20)


# --- the receiver model's pen --------------------------------------------------------------

class Pen:
    """Pen scripts for board 1, and where the pen is at a time after a script began."""

    def __init__(self, control, folder):
        self.control = control
        self.folder = folder
        self.count = 0

    def run(self, lines, name):
        """Hands a script to board 1 now; the moment it starts (times count from then)."""
        self.count += 1
        path = os.path.join(self.folder, f"pen-{self.count:02d}-{name}.txt")
        with open(path, "w") as f:
            f.write("\n".join(["screen %d %d" % (SCREEN_WIDTH, SCREEN_HEIGHT)] + lines) + "\n")
        # Written here rather than through a shell, so that the start time is exact.
        with open(self.control, "w") as fifo:
            fifo.write(f"script 1 {path}\n")
        return time.monotonic()


class PointerProbe:
    """pointer_probe.exe for a while: the pointer and its left button, 100 times a second.

    The probe stamps each reading on its own clock; the offset to ours is the
    smallest gap between a reading's stamp and its arrival here, so readings
    that a busy machine holds up keep their true time."""

    def __init__(self, folder, seconds):
        self.lines = []  # (arrival, probe ms, (x, y), left button down)
        self.process = subprocess.Popen(["wine", "pointer_probe.exe", str(int(seconds * 1000))], cwd=folder,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        env=dict(os.environ, WINEDEBUG="-all"))
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_until(30, "pointer probe", lambda: self.lines, interval=0.05)

    def _read(self):
        for line in self.process.stdout:
            fields = line.split()
            if len(fields) != 4:
                continue
            try:
                ms, x, y, down = float(fields[0]), int(fields[1]), int(fields[2]), fields[3] == "1"
            except ValueError:
                continue
            self.lines.append((time.monotonic(), ms, (x, y), down))

    def end(self):
        """The readings as (monotonic, (x, y), left button down)."""
        self.process.terminate()
        self.process.wait(timeout=20)
        self.reader.join(timeout=5)
        offset = min(arrival - ms / 1000 for arrival, ms, _, _ in self.lines)
        return [(ms / 1000 + offset, point, down) for _, ms, point, down in self.lines]


class Writing:
    """Strokes, each in a region of the screen, as a pen script and as the pen's place over time.

    A stroke of one point is a tap. The simulation job (tools/demo/pen_figures.cpp)
    runs the same script."""
    PIXELS_PER_MS = 0.4  # an unhurried hand
    LEAD_MS, HOLD_MS, TAP_MS, GAP_MS = 300, 60, 400, 300

    def __init__(self, strokes):
        self.regions = [region for region, _ in strokes]
        self.strokes = [points for _, points in strokes]
        self.lines = [f"wait {self.LEAD_MS}"]
        self.moves = []  # (start ms, end ms, from, to)
        self.downs = []  # (press ms, lift ms)
        now = self.LEAD_MS
        for stroke in self.strokes:
            press = now
            self.lines.append(f"press {stroke[0][0]} {stroke[0][1]}")
            hold = self.TAP_MS if len(stroke) == 1 else self.HOLD_MS
            self.lines.append(f"hold {hold}")
            self.moves.append((now, now + hold, stroke[0], stroke[0]))
            now += hold
            if len(stroke) > 1:
                for a, b in zip(stroke, stroke[1:]):
                    ms = int(math.dist(a, b) / self.PIXELS_PER_MS) + 1
                    self.lines.append(f"move {b[0]} {b[1]} {ms}")
                    self.moves.append((now, now + ms, a, b))
                    now += ms
                self.lines.append(f"hold {self.HOLD_MS}")
                self.moves.append((now, now + self.HOLD_MS, stroke[-1], stroke[-1]))
                now += self.HOLD_MS
            self.lines += ["lift", f"wait {self.GAP_MS}"]
            self.downs.append((press, now))
            now += self.GAP_MS
        self.length_ms = now

    def pen_at(self, ms):
        for start, end, a, b in self.moves:
            if start <= ms <= end:
                f = (ms - start) / (end - start) if end > start else 0
                return a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f
        return None

    def stroke_at(self, ms):
        return next((i for i, (press, lift) in enumerate(self.downs) if press <= ms <= lift), None)

    def distance_to_stroke(self, point, index):
        """From the path of the stroke being drawn (not the nearest of all: at a corner the next edge is near)."""
        def to_segment(a, b):
            dx, dy = b[0] - a[0], b[1] - a[1]
            length = dx * dx + dy * dy
            t = max(0, min(1, ((point[0] - a[0]) * dx + (point[1] - a[1]) * dy) / length)) if length else 0
            return math.dist(point, (a[0] + t * dx, a[1] + t * dy))
        stroke = self.strokes[index]
        return min(to_segment(a, b) for a, b in zip(stroke, stroke[1:] or stroke))


INTERIOR = "HELLO (interior)"
# The frame and the corner taps lie this many pixels inside the screen's border.
EDGE_INSET = 4


def hello(left=240, top=250):
    """"HELLO" in letter cells 80 x 160 pixels, 110 apart."""
    def at(letter, x, y):  # to a tenth of a pixel, as the pen script states it
        return (round(left + letter * 110 + x * 80, 1), round(top + y * 160, 1))
    strokes = [[at(0, 0, 0), at(0, 0, 1)], [at(0, 1, 0), at(0, 1, 1)], [at(0, 0, 0.5), at(0, 1, 0.5)],
               [at(1, 1, 0), at(1, 0, 0), at(1, 0, 1), at(1, 1, 1)], [at(1, 0, 0.5), at(1, 0.8, 0.5)],
               [at(2, 0, 0), at(2, 0, 1), at(2, 1, 1)], [at(3, 0, 0), at(3, 0, 1), at(3, 1, 1)]]
    strokes.append([at(4, 0.5 + 0.5 * math.cos(-math.pi / 2 + 2 * math.pi * i / 32),
                       0.5 + 0.5 * math.sin(-math.pi / 2 + 2 * math.pi * i / 32)) for i in range(33)])
    return [(INTERIOR, stroke) for stroke in strokes]


def frame_and_corners(inset=EDGE_INSET):
    """A stroke per edge, then a tap on each corner; nothing is let go in the bottom-right corner
    until the last tap (see the README: Velmora's icon is there)."""
    left, top, right, bottom = inset, inset, SCREEN_WIDTH - 1 - inset, SCREEN_HEIGHT - 1 - inset
    return [("bottom edge", [(right, bottom), (left, bottom)]), ("left edge", [(left, bottom), (left, top)]),
            ("top edge", [(left, top), (right, top)]), ("right edge", [(right, bottom), (right, top)]),
            ("top-left corner", [(left, top)]), ("top-right corner", [(right, top)]),
            ("bottom-left corner", [(left, bottom)]), ("bottom-right corner", [(right, bottom)])]


# --- the person's job, step by step -------------------------------------------------------

class Person:
    def __init__(self, suite, pen, out):
        self.suite = suite
        self.pen = pen
        self.out = out
        self.captures = []
        self.figures = {}

    def keep(self, capture_name, name, region=None):
        """A capture kept as OUT/NAME.png (written at the end: PNG encoding is slow)."""
        self.captures.append((capture_name, os.path.join(self.out, name + ".png"), region))

    def icon(self):
        return geometry("icon_geometry")

    def wait_ready_icon(self):
        icon = wait_until(30, "icon docked in the tray", self.icon)
        timeline.say("person", f"sees Velmora's icon in the tray at {icon[0]},{icon[1]}")
        seen = {"state": None}

        def ready():
            state = icon_state(capture("icon"), icon)
            if state != seen["state"] and state != "unknown":  # "unknown": caught while it changes
                seen["state"] = state
                timeline.say("person", f"icon shows: {state}")
            return state == "ready"
        wait_until(90, "ready icon", ready, interval=0.3)
        self.figures["start to ready icon"] = timeline.now()
        return icon

    def open_menu(self):
        helper("click_icon", "3")
        menu = wait_until(10, "tray menu", lambda: geometry("menu_geometry"))
        timeline.say("person", f"right-clicks the icon: the menu opens at {menu[0]},{menu[1]} ({menu[2]} x {menu[3]})")
        return menu

    def menu_item_centre(self, menu, index):
        x, y, width, _ = menu
        return x + width // 2, y + MENU_FRAME + index * MENU_ITEM_HEIGHT + MENU_ITEM_HEIGHT // 2

    def calibrate(self):
        menu = self.open_menu()
        if menu[3] != 4 * MENU_ITEM_HEIGHT + 2 * MENU_FRAME:
            raise Failure(f"no Calibrate in the menu ({menu[2]} x {menu[3]}): the driver is not tracking")
        item = self.menu_item_centre(menu, 0)
        subprocess.run(["xdotool", "mousemove", str(item[0]), str(item[1])], check=True)
        time.sleep(0.5)  # the highlight follows the pointer
        capture("menu")
        around = (menu[0] - 40, menu[1] - 40)  # the menu and the tray below it
        self.keep("menu", "menu", (*around, SCREEN_WIDTH - around[0], SCREEN_HEIGHT - around[1]))
        click(*item)
        timeline.say("person", "chooses Calibrate")

        choice = wait_until(10, "grid choice dialog", lambda: window_geometry(GRID_CHOICE["title"]))
        click(*control_point(self.suite.folder, GRID_CHOICE, "nine_points"))
        timeline.say("person", "chooses 9 points")
        time.sleep(0.3)
        capture("grid-choice")
        self.keep("grid-choice", "grid-choice", choice)
        click(*control_point(self.suite.folder, GRID_CHOICE, "ok"))
        wait_until(10, "prompt on the calibration screen", lambda: window_geometry(PROMPT["title"]))
        time.sleep(0.5)
        capture("prompt")
        self.keep("prompt", "calibration-prompt")
        click(*control_point(self.suite.folder, PROMPT, "ok"))
        requested = timeline.now()
        timeline.say("person", "confirms the prompt (OK)")
        try:
            wait_until(5, "prompt closed", lambda: not window_geometry(PROMPT["title"]))
        except Failure:  # on a busy machine Wine now and then loses a click: a person clicks again
            click(*control_point(self.suite.folder, PROMPT, "ok"))
            timeline.say("person", "sees the prompt still open and clicks OK again")
            wait_until(10, "prompt closed", lambda: not window_geometry(PROMPT["title"]))

        touched = self.touch_targets()
        closed = timeline.now()
        timeline.say("person", "sees the calibration screen close")
        self.figures["calibration"] = closed - requested
        self.figures["targets"] = touched
        self.suite.wait_pre_mode(9, 30)
        wait_until(20, "ready icon after calibration", lambda: icon_state(capture("icon"), self.icon()) == "ready", 0.3)
        timeline.say("person", "sees the ready icon again")

    def screen_open(self):
        return subprocess.run(["bash", "-c", 'xwininfo -root -tree | grep -q "\\"SCWCAL_WINDOW\\""']).returncode == 0

    def touch_targets(self):
        """Finds each new green target on the screen and touches it with the pen."""
        touched = []
        deadline = time.monotonic() + 120
        kept = False
        while self.screen_open():
            if time.monotonic() > deadline:
                raise Failure(f"calibration not finished within 120 s ({len(touched)} targets touched)")
            shot = capture("calibration")
            target = green_target(shot)
            if target is None or any(math.dist(target, t) < 15 for t in touched):
                time.sleep(0.05)
                continue
            timeline.say("person", f"sees target {len(touched) + 1} blinking at {target[0]},{target[1]}")
            if not touched:
                self.figures["first target"] = timeline.now()
            if len(touched) == 4 and not kept:  # half-way: earlier targets black, the newest green
                os.replace(os.path.join(os.environ["WORK"], "calibration.xwd"),
                           os.path.join(os.environ["WORK"], "calibration-screen.xwd"))
                self.keep("calibration-screen", "calibration-screen")
                kept = True
            self.pen.run([f"press {target[0]} {target[1]}", "hold 700", "lift"], f"target-{len(touched) + 1}")
            timeline.say("pen", f"touches {target[0]},{target[1]} for 0.7 s")
            touched.append(target)
            self.figures["last touch"] = timeline.now()
            time.sleep(0.8)
        if len(touched) != 9:
            raise Failure(f"the calibration screen closed after {len(touched)} of 9 targets")
        return touched

    def write(self, writing, name):
        """Runs the writing with the pointer probe on; the probe's readings, in ms since the script began."""
        probe = PointerProbe(self.suite.folder, writing.length_ms / 1000 + 2)
        began = self.pen.run(writing.lines, name)
        stroke_seen = -1
        while (ms := (time.monotonic() - began) * 1000) < writing.length_ms + 300:
            stroke = writing.stroke_at(ms)
            if stroke is not None and stroke != stroke_seen:
                stroke_seen = stroke
                start = writing.strokes[stroke][0]
                what = "tap" if len(writing.strokes[stroke]) == 1 else "down"
                timeline.say("pen", f"{writing.regions[stroke]}: {what} at {start[0]:.0f},{start[1]:.0f}")
            time.sleep(0.02)
        readings = [((at - began) * 1000, point, down) for at, point, down in probe.end() if at >= began]
        with open(os.path.join(self.suite.folder, f"pointer-{name}.txt"), "w") as f:
            f.write("# ms since the pen script began, pointer x y, left button down; pen x y while it is down\n")
            for ms, (x, y), down in readings:
                pen = writing.pen_at(ms) if writing.stroke_at(ms) is not None else None
                f.write(f"{ms:.1f} {x} {y} {int(down)}" + (f" {pen[0]:.1f} {pen[1]:.1f}" if pen else "") + "\n")
        return readings

    def write_word(self):
        writing = Writing(hello())
        timeline.say("person", f"writes \"HELLO\": {len(writing.strokes)} strokes, {writing.length_ms / 1000:.1f} s")
        return writing, self.write(writing, "hello")

    def write_at_edges(self):
        writing = Writing(frame_and_corners())
        timeline.say("person", f"draws a frame {EDGE_INSET} px inside the screen's border (a stroke per edge) and "
                     f"taps its four corners: {writing.length_ms / 1000:.1f} s")
        readings = self.write(writing, "edges")
        # The last tap lets go on Velmora's icon, in the bottom-right corner: its menu opens.
        if geometry("menu_geometry"):
            timeline.say("person", "sees Velmora's menu open (the last tap let go on its icon) and clicks beside it")
            click(SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2)
            wait_until(10, "the menu closed", lambda: not geometry("menu_geometry"))
        return writing, readings

    def exit_suite(self):
        menu = self.open_menu()
        exit_item = self.menu_item_centre(menu, round((menu[3] - 2 * MENU_FRAME) / MENU_ITEM_HEIGHT) - 1)
        click(*exit_item)
        exited = timeline.now()
        timeline.say("person", "chooses Exit")
        wait_until(20, "every program ended", lambda: not self.suite.running, interval=0.2)
        self.figures["exit"] = timeline.now() - exited
        velmora_code = self.suite.velmora.wait(timeout=10)
        if velmora_code != 0:
            raise Failure(f"Velmora.exe ended with exit code {velmora_code}")


# --- the figures and the picture ----------------------------------------------------------

# Samples this soon after a press are not counted: the driver acts from the
# pen's second light sample on, and the pointer follows one report later.
SETTLE_MS = 80


def pen_samples(writing, readings):
    """A pen sample for each probe reading while the pen is down, from SETTLE_MS after its press:
    (region, pen, pointer or None when the left button was up, off the pen then, off the path)."""
    samples = []
    for ms, point, down in readings:
        stroke = writing.stroke_at(ms)
        if stroke is None or ms - writing.downs[stroke][0] < SETTLE_MS:
            continue
        pen = writing.pen_at(ms)
        if not down:
            samples.append((writing.regions[stroke], pen, None, None, None))
            continue
        samples.append((writing.regions[stroke], pen, point, math.dist(point, pen),
                        writing.distance_to_stroke(point, stroke)))
    return samples


def region_table(samples):
    """Per region, in the order met: samples, of them without a pointer, and the distances of the others."""
    table = {}
    for region, _, point, off_pen, off_path in samples:
        row = table.setdefault(region, {"region": region, "samples": 0, "no pointer": 0, "off path": [],
                                        "off pen": []})
        row["samples"] += 1
        if point is None:
            row["no pointer"] += 1
        else:
            row["off path"].append(off_path)
            row["off pen"].append(off_pen)
    return list(table.values())


def format_table(table):
    """The table as tools/demo/pen_figures.cpp prints it."""
    lines = ["region               pen samples  no pointer   off the path: mean  worst   off the pen then: mean  worst"]
    for row in table:
        head = f"{row['region']:<20} {row['samples']:12} {row['no pointer']:11}   "
        if not row["off path"]:
            lines.append(head + "no pointer")
            continue
        path, pen = row["off path"], row["off pen"]
        lines.append(head + f"{sum(path) / len(path):17.1f} {max(path):6.1f} px "
                     f"{sum(pen) / len(pen):21.1f} {max(pen):6.1f} px")
    return lines


# The pointer trails the pen by at most this much (the delay estimate's range).
MAX_DELAY_MS = 150


def pointer_delay(writing, samples):
    """The pen-to-pointer delay: the time shift that best aligns the pointer's
    trace with the pen's (the pointer at t against the pen at t - shift), and
    the mean distance left after that shift. Only samples at least SETTLE_MS
    + MAX_DELAY_MS into a stroke count, the same ones for every shift."""
    kept = [(ms, point) for ms, point in samples
            if (stroke := writing.stroke_at(ms)) is not None
            and ms - writing.downs[stroke][0] >= SETTLE_MS + MAX_DELAY_MS]
    if not kept:
        return None, None

    def mean_distance(shift):
        return sum(math.dist(point, writing.pen_at(ms - shift)) for ms, point in kept) / len(kept)
    best = min(range(MAX_DELAY_MS + 1), key=mean_distance)
    return best, mean_distance(best)


def escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_svg(path, writings, samples, targets, caption, table):
    """The screen with the pen's strokes and taps, the pointer read at each pen sample (or an
    orange cross where there was none), the calibration targets and the figures per region."""
    height = SCREEN_HEIGHT + 40 + len(table) * 17 + 12
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{SCREEN_WIDTH}" height="{height}" '
             f'viewBox="0 0 {SCREEN_WIDTH} {height}">',
             f'<rect x="0" y="0" width="{SCREEN_WIDTH}" height="{height}" fill="#ffffff"/>',
             f'<rect x="0" y="0" width="{SCREEN_WIDTH}" height="{SCREEN_HEIGHT}" fill="#fbfbf7" stroke="#555"/>']
    for x, y in targets:
        lines.append(f'<circle cx="{x}" cy="{y}" r="6" fill="none" stroke="#2a2" stroke-width="2"/>')
    for writing in writings:
        for stroke in writing.strokes:
            if len(stroke) == 1:  # a tap
                lines.append(f'<circle cx="{stroke[0][0]:.1f}" cy="{stroke[0][1]:.1f}" r="6" fill="#1f5fbf" '
                             'fill-opacity="0.35"/>')
                continue
            points = " ".join(f"{x:.1f},{y:.1f}" for x, y in stroke)
            lines.append('<polyline fill="none" stroke="#1f5fbf" stroke-width="7" stroke-opacity="0.35" '
                         f'stroke-linecap="round" stroke-linejoin="round" points="{points}"/>')
    for _, pen, point, _, _ in samples:
        if point is None:
            lines.append(f'<path d="M{pen[0] - 2.5:.1f} {pen[1] - 2.5:.1f}l5 5m0 -5l-5 5" stroke="#e07000" '
                         'stroke-width="1.5"/>')
            continue
        lines.append(f'<line x1="{pen[0]:.1f}" y1="{pen[1]:.1f}" x2="{point[0]}" y2="{point[1]}" '
                     'stroke="#999" stroke-width="1"/>')
        lines.append(f'<circle cx="{point[0]}" cy="{point[1]}" r="2.5" fill="#d62020"/>')
    lines.append(f'<text x="10" y="{SCREEN_HEIGHT + 26}" font-family="sans-serif" font-size="14">'
                 '<tspan fill="#1f5fbf">wide blue: pen</tspan><tspan dx="14" fill="#d62020">red dots: pointer'
                 '</tspan><tspan dx="14" fill="#999">grey: to the pen then</tspan><tspan dx="14" fill="#e07000">'
                 'orange x: pen, no pointer</tspan><tspan dx="14" fill="#2a2">green: targets</tspan>'
                 f'<tspan dx="14">{escaped(caption)}</tspan></text>')
    y = SCREEN_HEIGHT + 40 + 17
    for row in table:
        lines.append(f'<text x="10" y="{y}" font-family="monospace" font-size="13" xml:space="preserve">'
                     f'{escaped(row)}</text>')
        y += 17
    lines.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--suite", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--camera", default="aimed", help="the receiver model's camera, for the figures' caption")
    args = parser.parse_args()

    suite = Suite(args.suite)
    person = Person(suite, Pen(args.control, args.suite), args.out)
    try:
        suite.start_velmora()
        person.wait_ready_icon()
        suite.wait_pre_mode(9, 30)
        ready_at = next(t for t, value in suite.pre_mode_steps if value == 9)
        person.calibrate()
        word, word_readings = person.write_word()
        edges, edge_readings = person.write_at_edges()
        person.exit_suite()
    except Failure as failure:
        timeline.say("FAILED", str(failure))
        suite.end_watch()
        print(helper("show_tray_lines"))
        return 1
    suite.end_watch()
    last_pre_mode = suite.pre_mode_steps[-1][1] if suite.pre_mode_steps else None

    samples = pen_samples(word, word_readings) + pen_samples(edges, edge_readings)
    table = format_table(region_table(samples))
    picture = os.path.join(args.out, "pen-vs-pointer.svg")
    write_svg(picture, (word, edges), samples, person.figures["targets"],
              f"Wine, ZelvoHID, 9 targets, camera {args.camera}", table)
    for capture_name, png, region in person.captures:
        Capture(os.path.join(args.suite, capture_name + ".xwd")).write_png(png, *(region or ()))

    print()
    print("Figures")
    print(f"  Velmora's start to preMode 9:        {ready_at:.1f} s (ready icon seen at "
          f"{person.figures['start to ready icon']:.1f} s)")
    print(f"  calibration, 9 targets:              {person.figures['calibration']:.1f} s "
          "(OK in the prompt to the screen closed; first target seen to the last touched: "
          f"{person.figures['last touch'] - person.figures['first target']:.1f} s)")
    print(f"  pointer against the pen, per region, camera {args.camera} (a pen sample at each reading of the "
          f"pointer probe, about every 10 ms while the pen is down, from {SETTLE_MS} ms after each press):")
    for line in table:
        print(f"    {line}")
    delay, residual = pointer_delay(word, [(ms, point) for ms, point, down in word_readings if down])
    if delay is not None:
        print(f"  pen-to-pointer delay:                {delay} ms (the shift that best aligns the pointer's trace "
              f"with the pen's while writing HELLO; mean distance left {residual:.1f} px)")
    print(f"  Exit to every program ended:         {person.figures['exit']:.1f} s; last preMode {last_pre_mode}")
    print()
    print("Captures")
    for _, png, _ in person.captures:
        print(f"  {os.path.relpath(png)}")
    print(f"  {os.path.relpath(picture)}")
    if last_pre_mode != -1:
        print(f"FAILED: preMode {last_pre_mode} at the end, want -1")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
