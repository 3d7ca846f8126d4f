#!/usr/bin/env python3
"""A teacher at the whiteboard, scripted: starts Velmora.exe, waits for the
ready icon in the tray, calibrates with 9 targets that it finds on the
screen, writes "HELLO" on the board, and exits from the tray menu.

The pen is the receiver model's: each touch is a pen script handed to board 1
through the model's control FIFO. The person sees only the screen (xwd
captures), clicks with xdotool, and reads the pointer back from the X server.

usage: main_job.py --suite DIR --control FIFO --out DIR

Runs on the desktop that scripts/run.sh prepares: DISPLAY, WINEPREFIX and
WB_LOOPBACK_PORT set, the programs staged in DIR, WORK naming that folder
for the Wine checks' shell helpers, WINE_TESTS naming tests/wine.
"""
import argparse
import math
import os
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
# Dialog templates in dialog units, and the centres of the controls the
# person clicks (from the tray's resource script).
GRID_CHOICE = {"title": "Tabrix LT Drivers", "size": (230, 120), "nine_points": (57, 30), "ok": (141, 107)}
PROMPT = {"title": "提示", "size": (250, 84), "ok": (89, 68)}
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
    helper("capture", name)
    if not os.path.exists(path):
        raise Failure("xwd could not capture the screen")
    return Capture(path)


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


def pointer_position():
    out = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True, timeout=5).stdout
    fields = dict(part.split(":") for part in out.split() if ":" in part)
    return int(fields["x"]), int(fields["y"])


def control_point(window, template, control):
    """A dialog control's centre on the screen, from the window's geometry and its template.

    With no window manager on the display, a dialog's X window is its client
    area (nobody draws the caption), so the template's dialog units scale
    straight onto it."""
    x, y, width, height = window
    units_x, units_y = template["size"]
    dx, dy = template[control]
    return x + round(dx * width / units_x), y + round(dy * height / units_y)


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


class Writing:
    """A word in strokes, as a pen script and as the pen's place over time."""
    PIXELS_PER_MS = 0.4  # an unhurried hand
    HOLD_MS, GAP_MS = 60, 300

    def __init__(self, strokes):
        self.strokes = strokes
        self.lines = ["wait 300"]
        self.moves = []  # (start ms, end ms, from, to)
        self.downs = []  # (press ms, lift ms)
        now = 300
        for stroke in strokes:
            press = now
            self.lines += [f"press {stroke[0][0]} {stroke[0][1]}", f"hold {self.HOLD_MS}"]
            self.moves.append((now, now + self.HOLD_MS, stroke[0], stroke[0]))
            now += self.HOLD_MS
            for a, b in zip(stroke, stroke[1:]):
                ms = int(math.dist(a, b) / self.PIXELS_PER_MS) + 1
                self.lines.append(f"move {b[0]} {b[1]} {ms}")
                self.moves.append((now, now + ms, a, b))
                now += ms
            self.lines += [f"hold {self.HOLD_MS}", "lift", f"wait {self.GAP_MS}"]
            self.moves.append((now, now + self.HOLD_MS, stroke[-1], stroke[-1]))
            now += self.HOLD_MS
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

    def distance_to_path(self, point):
        def to_segment(a, b):
            dx, dy = b[0] - a[0], b[1] - a[1]
            length = dx * dx + dy * dy
            t = max(0, min(1, ((point[0] - a[0]) * dx + (point[1] - a[1]) * dy) / length)) if length else 0
            return math.dist(point, (a[0] + t * dx, a[1] + t * dy))
        return min(to_segment(a, b) for stroke in self.strokes for a, b in zip(stroke, stroke[1:]))


def hello(left=240, top=250):
    """"HELLO" in letter cells 80 x 160 pixels, 110 apart."""
    def at(letter, x, y):  # to a tenth of a pixel, as the pen script states it
        return (round(left + letter * 110 + x * 80, 1), round(top + y * 160, 1))
    strokes = [[at(0, 0, 0), at(0, 0, 1)], [at(0, 1, 0), at(0, 1, 1)], [at(0, 0, 0.5), at(0, 1, 0.5)],
               [at(1, 1, 0), at(1, 0, 0), at(1, 0, 1), at(1, 1, 1)], [at(1, 0, 0.5), at(1, 0.8, 0.5)],
               [at(2, 0, 0), at(2, 0, 1), at(2, 1, 1)], [at(3, 0, 0), at(3, 0, 1), at(3, 1, 1)]]
    strokes.append([at(4, 0.5 + 0.5 * math.cos(-math.pi / 2 + 2 * math.pi * i / 32),
                       0.5 + 0.5 * math.sin(-math.pi / 2 + 2 * math.pi * i / 32)) for i in range(33)])
    return strokes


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
        click(*control_point(choice, GRID_CHOICE, "nine_points"))
        timeline.say("person", "chooses 9 points")
        time.sleep(0.3)
        capture("grid-choice")
        self.keep("grid-choice", "grid-choice", choice)
        click(*control_point(choice, GRID_CHOICE, "ok"))
        prompt = wait_until(10, "prompt on the calibration screen", lambda: window_geometry(PROMPT["title"]))
        time.sleep(0.5)
        capture("prompt")
        self.keep("prompt", "calibration-prompt")
        click(*control_point(prompt, PROMPT, "ok"))
        requested = timeline.now()
        timeline.say("person", "confirms the prompt (OK)")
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

    def write_word(self):
        writing = Writing(hello())
        timeline.say("person", f"writes \"HELLO\": {len(writing.strokes)} strokes, {writing.length_ms / 1000:.1f} s")
        began = self.pen.run(writing.lines, "hello")
        samples = []  # (ms since the script began, pointer)
        stroke_seen = -1
        while (ms := (time.monotonic() - began) * 1000) < writing.length_ms + 300:
            before = time.monotonic()
            point = pointer_position()
            ms = ((before + time.monotonic()) / 2 - began) * 1000
            samples.append((ms, point))
            stroke = writing.stroke_at(ms)
            if stroke is not None and stroke != stroke_seen:
                stroke_seen = stroke
                start = writing.strokes[stroke][0]
                timeline.say("pen", f"stroke {stroke + 1}: down at {start[0]:.0f},{start[1]:.0f}")
            time.sleep(0.02)
        return writing, samples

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


def pointer_distances(writing, samples):
    rows = []
    for ms, point in samples:
        stroke = writing.stroke_at(ms)
        if stroke is None or ms - writing.downs[stroke][0] < SETTLE_MS:
            continue
        rows.append((ms, point, writing.pen_at(ms), math.dist(point, writing.pen_at(ms)),
                     writing.distance_to_path(point)))
    return rows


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


def write_svg(path, writing, rows, targets, caption):
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{SCREEN_WIDTH}" height="{SCREEN_HEIGHT + 40}" '
             f'viewBox="0 0 {SCREEN_WIDTH} {SCREEN_HEIGHT + 40}">',
             f'<rect x="0" y="0" width="{SCREEN_WIDTH}" height="{SCREEN_HEIGHT}" fill="#fbfbf7" stroke="#555"/>']
    for x, y in targets:
        lines.append(f'<circle cx="{x}" cy="{y}" r="6" fill="none" stroke="#2a2" stroke-width="2"/>')
    for stroke in writing.strokes:
        points = " ".join(f"{x:.1f},{y:.1f}" for x, y in stroke)
        lines.append('<polyline fill="none" stroke="#1f5fbf" stroke-width="7" stroke-opacity="0.35" '
                     f'stroke-linecap="round" stroke-linejoin="round" points="{points}"/>')
    for _, point, pen, _, _ in rows:
        lines.append(f'<line x1="{pen[0]:.1f}" y1="{pen[1]:.1f}" x2="{point[0]}" y2="{point[1]}" '
                     'stroke="#999" stroke-width="1"/>')
        lines.append(f'<circle cx="{point[0]}" cy="{point[1]}" r="2.5" fill="#d62020"/>')
    lines.append(f'<text x="10" y="{SCREEN_HEIGHT + 26}" font-family="sans-serif" font-size="14">'
                 '<tspan fill="#1f5fbf">wide blue: pen</tspan>  <tspan fill="#d62020">red dots: pointer read '
                 'from the X server</tspan>  <tspan fill="#999">grey: to the pen at that moment</tspan>  '
                 f'<tspan fill="#2a2">green: targets</tspan>  {caption}</text>')
    lines.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--suite", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    suite = Suite(args.suite)
    person = Person(suite, Pen(args.control, args.suite), args.out)
    try:
        suite.start_velmora()
        person.wait_ready_icon()
        suite.wait_pre_mode(9, 30)
        ready_at = next(t for t, value in suite.pre_mode_steps if value == 9)
        person.calibrate()
        writing, samples = person.write_word()
        person.exit_suite()
    except Failure as failure:
        timeline.say("FAILED", str(failure))
        suite.end_watch()
        print(helper("show_tray_lines"))
        return 1
    suite.end_watch()
    last_pre_mode = suite.pre_mode_steps[-1][1] if suite.pre_mode_steps else None

    rows = pointer_distances(writing, samples)
    to_pen = [row[3] for row in rows]
    to_path = [row[4] for row in rows]
    picture = os.path.join(args.out, "pen-vs-pointer.svg")
    caption = f"pointer from the pen: mean {sum(to_pen) / len(to_pen):.1f} px, worst {max(to_pen):.1f} px"
    write_svg(picture, writing, rows, person.figures["targets"], caption)
    for capture_name, png, region in person.captures:
        Capture(os.path.join(args.suite, capture_name + ".xwd")).write_png(png, *(region or ()))

    print()
    print("Figures")
    print(f"  Velmora's start to preMode 9:        {ready_at:.1f} s (ready icon seen at "
          f"{person.figures['start to ready icon']:.1f} s)")
    print(f"  calibration, 9 targets:              {person.figures['calibration']:.1f} s "
          "(OK in the prompt to the screen closed; first target seen to the last touched: "
          f"{person.figures['last touch'] - person.figures['first target']:.1f} s)")
    print(f"  pointer from the pen at that moment: mean {sum(to_pen) / len(to_pen):.1f} px, "
          f"worst {max(to_pen):.1f} px ({len(rows)} samples while the pen was down)")
    print(f"  pointer from the pen's path:         mean {sum(to_path) / len(to_path):.1f} px, "
          f"worst {max(to_path):.1f} px")
    delay, residual = pointer_delay(writing, samples)
    if delay is not None:
        print(f"  pen-to-pointer delay:                {delay} ms (the shift that best aligns the pointer's trace "
              f"with the pen's; mean distance left {residual:.1f} px)")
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
