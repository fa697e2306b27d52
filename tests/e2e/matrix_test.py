#!/usr/bin/env python3
"""The demo in every terminal and on every desktop that runs here, at once.

Each subject is a terminal (or the window) on an X server or a Wayland
compositor of its own: xterm as Debian sets it up (cells), xterm as a VT340
with 256 colour registers (sixel), kitty (kitty graphics), mlterm (sixel),
Konsole (what velmox picks), GNU screen and tmux inside xterm (cells), foot
under weston's kiosk shell (sixel; at 800 x 600 and 1920 x 1080), and the
velmox window under X11, under weston's kiosk shell (800 x 600 and
1920 x 1080) and under its desktop shell. A terminal on X and the X11 window
start small (80 x 24 or so) and are made 1920 x 1080 during the stream. Each
looks at the real screen, a screenshot, against the framebuffer:

- the title, every framebuffer pixel centre read back from the screenshot
  and compared with the framebuffer through the DAC (within the percent
  rounding of sixel colours), which also finds where the terminal puts the
  picture (its border, tool bar or scroll bar);
- after the key, three times: velmox is stopped (SIGSTOP), the screen is left
  to settle, and the screenshot must be the framebuffer after some number of
  characters (the demo is the same every run; `demo_frames` writes its
  screens): early at the first size, after the resize, and last past two
  scrolls (more than 1,040 characters, about 105 s after the key);
- a key ends the run with status 0.

Cells are checked cell by cell as far as a screenshot shows them: a cell whose
glyph is blank shows nothing but black, any other shows ink in its colour
(the nearest of xterm's 256; only ink inside screen, which has 16).

The subjects run in parallel, so the whole run takes about two and a half
minutes. A subject in KNOWN has a fault that is known and not yet mended: what
it shows is reported as KNOWN, with the fault, and does not fail the run.
VELMOX_MATRIX_LONG=SECONDS runs the terminals that keep images (xterm as a
VT340, mlterm, kitty, foot) that long after the key, checked each minute.
VELMOX_MATRIX_ONLY=name,name runs only those subjects. Screenshots are left in
OUTPUT_DIR, one folder per subject.

Usage: matrix_test.py path/to/velmox path/to/demo_frames OUTPUT_DIR
Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing, and skips a
subject whose terminal is not installed or does not start.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from picture_rect import terminal_rect, window_rect


WIDTH, HEIGHT = 320, 200
FRAME = WIDTH * HEIGHT * 3
# Characters after which the grid has scrolled twice (24 rows of 40, then 40
# more twice).
TWO_SCROLLS = 24 * 40 + 2 * 40 + 1
# What an X server, a terminal or velmox gets to start, at most (a loaded
# two-core machine is slow).
START_WAIT = 60

velmox = frames_tool = output = work = None
lock = threading.Lock()
failures = []
skips = []
findings = []


def say(line):
    with lock:
        print(line, flush=True)


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, timeout=120, check=False, **kw)


def poll(check, seconds, step=0.2):
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)


# --- pictures ---------------------------------------------------------------


class Shot:
    """A screenshot as rows of 8-bit red, green and blue."""

    def __init__(self, path):
        data = run("convert", path, "-depth", "8", "ppm:-").stdout
        fields = data.split(maxsplit=4)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = fields[4][-self.width * self.height * 3:]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i:i + 3]

    def sample(self, rect):
        """The picture in `rect` (x, y, width, height) read at each
        framebuffer pixel's centre, or None when it does not fit."""
        x0, y0, w, h = rect
        if x0 < 0 or y0 < 0 or x0 + w > self.width or y0 + h > self.height:
            return None
        xs = [x0 + (2 * i + 1) * w // (2 * WIDTH) for i in range(WIDTH)]
        out = bytearray()
        for j in range(HEIGHT):
            row = (y0 + (2 * j + 1) * h // (2 * HEIGHT)) * self.width
            for x in xs:
                i = (row + x) * 3
                out += self.pixels[i:i + 3]
        return bytes(out)


def snap(sampled, colours, fuzz):
    """Each sampled colour within `fuzz` of one of `colours` taken as it."""
    if fuzz == 0:
        return sampled
    cache = {}
    out = bytearray(len(sampled))
    for i in range(0, len(sampled), 3):
        c = sampled[i:i + 3]
        s = cache.get(c)
        if s is None:
            s = c
            apart, nearest = min((max(abs(a - b) for a, b in zip(c, k)), k) for k in colours)
            if apart <= fuzz:
                s = nearest
            cache[c] = s
        out[i:i + 3] = s
    return bytes(out)


def close(raw, snapped, expected, seam):
    """Whether the picture read back is the expected one: each colour
    snapped to it, or (where `seam` allows) within `seam` levels of it."""
    if snapped == expected:
        return True
    if seam == 0:
        return False
    for i in range(0, FRAME, 3):
        if snapped[i:i + 3] != expected[i:i + 3] and \
                any(abs(a - b) > seam for a, b in zip(raw[i:i + 3], expected[i:i + 3])):
            return False
    return True


def differing(a, b):
    return sum(1 for i in range(0, FRAME, 3) if a[i:i + 3] != b[i:i + 3])


def frames(first, last):
    """The demo's screens after first..last characters (0: the title)."""
    path = os.path.join(work, f"frames-{threading.get_ident()}.rgb")
    result = run(frames_tool, path, str(first), str(last))
    if result.returncode != 0:
        raise RuntimeError(f"demo_frames failed: {result.stderr.decode()}")
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return [data[i * FRAME:(i + 1) * FRAME] for i in range(last - first + 1)]


def colours_of(frame):
    return sorted({frame[i:i + 3] for i in range(0, FRAME, 3)})


def save_png(rgb, path):
    subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "-depth", "8", "rgb:-", path],
                   input=rgb, check=False, timeout=60)


# --- where the picture is (picture_rect.py) --------------------------------


# The title's top left yellow pixel in the framebuffer.
TITLE_CORNER = (32, 8)


def title_corner(shot, fuzz):
    """The top left of the title's yellow in a screenshot: its top row, and
    the leftmost pixel of all of it."""
    high = re.escape(bytes([255 - fuzz]))
    near = re.escape(bytes([0x55 - fuzz])) + b"-" + re.escape(bytes([0x55 + fuzz]))
    pattern = re.compile(b"[" + high + b"-\xff][" + high + b"-\xff][" + near + b"]")
    top = left = None
    for y in range(shot.height):
        row = shot.pixels[y * shot.width * 3:(y + 1) * shot.width * 3]
        for match in pattern.finditer(row):
            if match.start() % 3 == 0:
                x = match.start() // 3
                if left is None or x < left:
                    left = x
                top = y if top is None else top
                break
    return None if top is None else (left, top)


def grid_at(columns, rows, cw, ch, border):
    """The 40 x 25 grid of cells centred on the terminal (its rows past the
    terminal's left out)."""
    return (cw, ch, border + max(0, (columns - 40) // 2) * cw,
            border + max(0, (rows - 25) // 2) * ch, min(rows, 25))


def tty_size(pid):
    """The columns, rows and pixels of the terminal on velmox's standard
    output."""
    with open(f"/proc/{pid}/fd/1", "rb", buffering=0) as tty:
        rows, columns, xpixel, ypixel = struct.unpack(
            "HHHH", fcntl.ioctl(tty, termios.TIOCGWINSZ, b"\0" * 8))
    return columns, rows, xpixel, ypixel


# --- servers ----------------------------------------------------------------

def read_display_number(fd, seconds):
    """The display number that an X server started with -displayfd writes to
    `fd` once it takes clients; None after `seconds`, at its end, or for
    anything but a number."""
    text = b""
    deadline = time.monotonic() + seconds
    while b"\n" not in text and len(text) < 16:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 16)
        if not chunk:
            return None
        text += chunk
    number = text.split(b"\n")[0]
    return int(number) if number.isdigit() and len(number) <= 5 else None


class Subject:
    """One display under test, with its own servers and processes."""

    # Levels that sixel's whole percents may move a colour by.
    fuzz = 0
    # Levels that a pixel centre may be off by where it falls on a seam
    # between two pixels, which the sharp scaler blends: where the picture is
    # enlarged by less than two, a centre can fall on a seam pixel that is
    # mostly, not wholly, its own pixel.
    seam = 0
    kind = "picture"  # or "cells", "window"
    resizable = True
    keeps_images = False
    ansi16 = False

    def __init__(self, name):
        self.name = name
        self.dir = os.path.join(work, name)
        self.out = os.path.join(output, name)
        os.makedirs(self.dir)
        os.makedirs(self.out, exist_ok=True)
        self.procs = []
        self.env = dict(os.environ)
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY", "COLORTERM"):
            self.env.pop(var, None)
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "runtime")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.failed = False
        self.skipped = False
        self.rect = None
        self.key_time = None

    def fail(self, what):
        self.failed = True
        known = KNOWN.get(self.name)
        if known:
            with lock:
                findings.append(f"{self.name}: {what}")
            say(f"KNOWN [{self.name}]: {what} ({known})")
            return
        with lock:
            failures.append(f"{self.name}: {what}")
        say(f"FAIL [{self.name}]: {what}")

    def spawn(self, args, log, env=None, pass_fds=()):
        proc = subprocess.Popen(args, env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=open(os.path.join(self.dir, log), "ab"),
                                stderr=subprocess.STDOUT, start_new_session=True,
                                pass_fds=pass_fds)
        self.procs.append(proc)
        return proc

    def start_xvfb(self, screen="1936x1216x24"):
        # The server takes the first free display number itself (-displayfd),
        # so no two servers, of this run or of any other, get the same one.
        read_end, write_end = os.pipe()
        try:
            self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            number = read_display_number(read_end, START_WAIT)
        finally:
            os.close(read_end)
        if number is None:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        if not poll(lambda: run("xdpyinfo", env=self.env).returncode == 0, START_WAIT):
            raise RuntimeError(f"Xvfb on :{number} did not start")

    def x(self, *args):
        return run(*args, env=self.env)

    def pane_command(self, how="no-desktop"):
        """The command that notes velmox's pid and then its status."""
        return [os.path.join(work, "pane.sh"), self.dir, velmox, how]

    def velmox_pid(self):
        try:
            with open(os.path.join(self.dir, "pid")) as f:
                pid = int(f.read())
            os.kill(pid, 0)
            return pid
        except (OSError, ValueError):
            return None

    def status(self):
        try:
            with open(os.path.join(self.dir, "status")) as f:
                return f.read().strip() or None
        except OSError:
            return None

    def stderr(self):
        try:
            with open(os.path.join(self.dir, "stderr")) as f:
                return f.read().strip()
        except OSError:
            return ""

    # What each kind of subject defines.
    def start(self):
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError

    def press(self, key):
        raise NotImplementedError

    def resize_large(self):
        raise NotImplementedError

    def candidate_rects(self, shot):
        """Where the picture may be: (rect, note) pairs to try on the title."""
        raise NotImplementedError

    def rect_now(self):
        """Where the picture is now, from what the title taught."""
        raise NotImplementedError

    # The run.
    def shot(self, label):
        path = os.path.join(self.out, f"{label}.png")
        if not self.screenshot(path) or not os.path.exists(path):
            return None, path
        return Shot(path), path

    def check_title(self, title):
        colours = colours_of(title)
        seen = {"differing": None}
        shot = None

        # A few hundred of the title's pixels, to pass over wrong places fast.
        probes = [(i, j) for j in range(0, HEIGHT, 3) for i in range(0, WIDTH, 7)]

        def near(rect):
            x0, y0, w, h = rect
            for i, j in probes:
                x, y = x0 + (2 * i + 1) * w // (2 * WIDTH), y0 + (2 * j + 1) * h // (2 * HEIGHT)
                if not (0 <= x < shot.width and 0 <= y < shot.height):
                    return False
                k = (j * WIDTH + i) * 3
                if any(abs(a - b) > self.fuzz + self.seam
                       for a, b in zip(shot.at(x, y), title[k:k + 3])):
                    return False
            return True

        def shows():
            nonlocal shot
            shot, _ = self.shot("title")
            if shot is None:
                return False
            for rect, note in self.candidate_rects(shot):
                if not near(rect):
                    continue
                sampled = shot.sample(rect)
                if sampled is None:
                    continue
                got = snap(sampled, colours, self.fuzz)
                if close(sampled, got, title, self.seam):
                    self.found(rect, note)
                    return True
                apart = differing(got, title)
                if seen["differing"] is None or apart < seen["differing"][0]:
                    seen["differing"] = (apart, got, rect)
            return False

        if self.kind == "cells":
            return self.check_cells_when(lambda: [title], "title", START_WAIT)
        if poll(shows, START_WAIT, 0.5):
            return True
        apart, got, rect = seen["differing"] or (None, None, None)
        if got is not None:
            save_png(got, os.path.join(self.out, "title.sampled.png"))
        self.fail(f"the title never showed pixel for pixel (closest: {apart} pixels differ at "
                  f"{rect}); screenshot {os.path.join(self.out, 'title.png')}; velmox status "
                  f"{self.status() or 'running'}: {self.stderr()[:300]}")
        return False

    def found(self, rect, note):
        self.rect = rect

    def expected_range(self, now):
        """The characters velmox may have drawn by `now`: at most one a
        tenth of a second since the key, and about as many as its pace so far
        (a loaded machine or a slow terminal holds it back) gives."""
        at, drawn = self.seen[-1]
        pace = drawn / (at - self.key_time) if drawn > 0 else 10
        most = min(int((now - self.key_time) * 10) + 30,
                   int(drawn + (now - at) * pace * 1.2) + 60)
        span = 200 if self.kind == "cells" else 500
        return max(1, most - span), most

    def check_stream(self, label):
        """Stops velmox and finds the framebuffer of some moment in the
        screenshot; tries a few moments. Returns how many characters it had
        drawn then, or None (a failure) when the screen is none of them."""
        first = most = 0
        rect = sampled = got = None
        for _ in range(4):
            pid = self.velmox_pid()
            if pid is None:
                self.fail(f"{label}: velmox is not running (status {self.status()}: "
                          f"{self.stderr()[:300]})")
                return None
            os.kill(pid, signal.SIGSTOP)
            try:
                now = time.monotonic()
                first, most = self.expected_range(now)
                candidates = frames(first, most)
                # The terminal may still be drawing what it was sent.
                last = [None]

                def settled():
                    shot, _ = self.shot(label)
                    if shot is None:
                        return False
                    same = last[0] is not None and shot.pixels == last[0].pixels
                    last[0] = shot
                    return same

                poll(settled, 15, 0.3)
                shot = last[0]
                if self.kind == "cells":
                    n = self.match_cells(shot, candidates)
                    if n is not None:
                        say(f"  [{self.name}] {label}: the cells of the screen after "
                            f"{first + n} characters")
                        self.seen.append((now, first + n))
                        return first + n
                else:
                    self.last_shot = shot
                    rect = self.rect_now()
                    sampled = shot.sample(rect) if shot else None
                    if sampled is not None:
                        got = snap(sampled, colours_of(candidates[-1]) + colours_of(
                            candidates[0]), self.fuzz)
                        for i in range(len(candidates) - 1, -1, -1):
                            if close(sampled, got, candidates[i], self.seam):
                                say(f"  [{self.name}] {label}: the framebuffer after "
                                    f"{first + i} characters, pixel for pixel at {rect}")
                                self.seen.append((now, first + i))
                                return first + i
            finally:
                os.kill(pid, signal.SIGCONT)
            time.sleep(0.7)
        path = os.path.join(self.out, f"{label}.png")
        if self.kind == "cells":
            self.fail(f"{label}: the cells are not the screen of any moment from {first} to "
                      f"{most} characters: {self.cells_note}; screenshot {path}")
        elif sampled is None:
            self.fail(f"{label}: no picture where it belongs ({rect}); screenshot {path}")
        else:
            apart = min((differing(c, got), i) for i, c in enumerate(candidates)
                        if i >= len(candidates) - 60)
            save_png(got, os.path.join(self.out, f"{label}.sampled.png"))
            save_png(candidates[apart[1]], os.path.join(self.out, f"{label}.expected.png"))
            self.fail(f"{label}: the picture at {rect} is not the framebuffer of any moment "
                      f"from {first} to {most} characters (closest: {first + apart[1]}, "
                      f"{apart[0]} of 64000 pixels differ); screenshot {path}")
        return None

    def check_past(self, label, least, until):
        """check_stream once velmox has drawn more than `least` characters:
        a screen of fewer is looked at again when it should be there, up to
        `until` seconds after the key."""
        while True:
            drawn = self.check_stream(label)
            if drawn is None or drawn >= least:
                return
            at, _ = self.seen[-1]
            pace = max(1.0, drawn / (at - self.key_time))
            wake = time.monotonic() + (least - drawn) / pace + 3
            if wake > self.key_time + until:
                self.fail(f"{label}: after {until} s velmox had drawn only {drawn} characters")
                return
            time.sleep(max(0.0, wake - time.monotonic()))

    # Cells, as far as a screenshot shows them.
    def cell_geometry(self):
        """The grid's cell size, its top left pixel in the screenshot and
        the rows that show."""
        raise NotImplementedError

    cells_note = ""

    def screen_cells(self, shot):
        """Each grid cell of the screenshot: None when it shows nothing but
        black, else its brightest colour."""
        cw, ch, gx, gy, rows = self.cell_geometry()
        cells = []
        for row in range(rows):
            for col in range(40):
                brightest = None
                for j in range(ch):
                    y = gy + row * ch + j
                    start = (y * shot.width + gx + col * cw) * 3
                    line = shot.pixels[start:start + cw * 3]
                    for i in range(0, len(line), 3):
                        c = line[i:i + 3]
                        if max(c) > 8 and (brightest is None or sum(c) > sum(brightest)):
                            brightest = c
                cells.append(brightest)
        return cells

    @staticmethod
    def frame_cells(frame, rows):
        cells = []
        for row in range(rows):
            for col in range(40):
                block = b"".join(frame[((row * 8 + j) * WIDTH + col * 8) * 3:][:24]
                                 for j in range(8))
                ink = len(block) - len(block.lstrip(b"\0"))
                cells.append(None if ink == len(block) else block[ink - ink % 3:][:3])
        return cells

    def cells_differ(self, seen, frame):
        rows = len(seen) // 40
        wrong = []
        for k, (want, got) in enumerate(zip(self.frame_cells(frame, rows), seen)):
            where = f"row {k // 40 + 1} column {k % 40 + 1}"
            if want is None and got is not None:
                wrong.append(f"{where}: blank, but shows {got.hex()}")
            elif want is not None and got is None:
                wrong.append(f"{where}: shows nothing where {want.hex()} is expected")
            elif want is not None and not self.ansi16 and \
                    any(abs(a - b) > 50 for a, b in zip(got, want)):
                # The nearest of xterm's 256 colours is at most about 48 apart
                # in each of red, green and blue.
                wrong.append(f"{where}: ink {got.hex()} where {want.hex()} is expected")
        return wrong

    def cells_match(self, shot, frame):
        wrong = self.cells_differ(self.screen_cells(shot), frame)
        return not wrong, f"{len(wrong)} cells wrong: " + "; ".join(wrong[:4])

    def match_cells(self, shot, candidates):
        seen = self.screen_cells(shot)
        for i in range(len(candidates) - 1, -1, -1):
            if not self.cells_differ(seen, candidates[i]):
                return i
        wrong = self.cells_differ(seen, candidates[-1])
        self.cells_note = f"against the last, {len(wrong)} cells wrong: " + "; ".join(wrong[:4])
        return None

    def check_cells_when(self, expected, label, seconds):
        note = [""]

        def shows():
            shot, _ = self.shot(label)
            if shot is None:
                return False
            ok, note[0] = self.cells_match(shot, expected()[0])
            return ok

        if poll(shows, seconds, 0.5):
            return True
        self.fail(f"{label}: the cells are not the title: {note[0]}; screenshot "
                  f"{os.path.join(self.out, label + '.png')}; velmox status "
                  f"{self.status() or 'running'}: {self.stderr()[:300]}")
        return False

    def end(self):
        pid = self.velmox_pid()
        if pid is not None:
            os.kill(pid, signal.SIGCONT)
        self.press("q")
        status = poll(self.status, 30)
        if status is None:
            self.fail("velmox did not end after a key")
        elif status != "0":
            self.fail(f"exit status {status} after a key: {self.stderr()[:300]}")

    def stop(self):
        pid = self.velmox_pid()
        if pid is not None:
            try:
                os.kill(pid, signal.SIGCONT)
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        for proc in reversed(self.procs):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except OSError:
                pass
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except OSError:
                    pass

    def main(self, long_seconds):
        title = frames(0, 0)[0]
        if not self.start():
            return
        if not self.check_title(title):
            return
        self.press("space")
        self.key_time = time.monotonic()
        # When a check found how many characters were drawn.
        self.seen = [(self.key_time, 0)]
        wait_until = lambda t: time.sleep(max(0.0, self.key_time + t - time.monotonic()))
        wait_until(15)
        self.check_stream("small" if self.resizable else "stream")
        if self.resizable:
            self.resize_large()
            wait_until(40)
            self.check_stream("resized")
        wait_until(TWO_SCROLLS / 10 + 8)
        self.check_past("two_scrolls", TWO_SCROLLS, 600)
        if long_seconds and self.keeps_images:
            minute = 0
            while time.monotonic() < self.key_time + long_seconds:
                minute += 1
                wait_until(TWO_SCROLLS / 10 + 8 + 60 * minute)
                self.check_stream(f"long_{minute}")
        self.end()


# --- terminals on X ---------------------------------------------------------


class XTerminal(Subject):
    """A terminal in an Xvfb of its own; `command` runs the pane."""

    border = 0
    window_class = None
    limits = (1000, 2400, 4096)
    # A kitty terminal that composes frames: its picture's size.
    composed = False
    # The terminal moves sixel images with its text lines: velmox puts the
    # picture's rows on whole lines.
    sixel_scrolls = False

    def command(self):
        raise NotImplementedError

    def start(self):
        self.start_xvfb()
        self.spawn(self.command(), "terminal.log")

        def window():
            found = self.x("xdotool", "search", "--onlyvisible", "--class", self.window_class)
            ids = found.stdout.split()
            return ids[0].decode() if ids and self.velmox_pid() else None

        self.window = poll(window, START_WAIT, 0.3)
        if self.window is None:
            with lock:
                skips.append(f"{self.name}: the terminal did not start here")
            self.skipped = True
            say(f"SKIP [{self.name}]: the terminal did not start: "
                f"{open(os.path.join(self.dir, 'terminal.log'), errors='replace').read()[-300:]}")
            return False
        return True

    def screenshot(self, path):
        return self.x("import", "-window", self.window, path).returncode == 0

    def press(self, key):
        self.x("xdotool", "windowfocus", "--sync", self.window)
        self.x("xdotool", "key", key)

    def resize_large(self):
        # At the screen's corner, so that all of it is on the screen.
        self.x("xdotool", "windowmove", self.window, "0", "0")
        self.x("xdotool", "windowsize", self.window, "1920", "1080")

    def window_geometry(self):
        info = self.x("xwininfo", "-id", self.window).stdout.decode()
        values = {}
        for line in info.splitlines():
            if ":" in line:
                k, _, v = line.strip().partition(":")
                values[k] = v.strip()
        return int(values["Width"]), int(values["Height"])

    def candidate_rects(self, shot):
        # Where the title's yellow begins tells the terminal's border, tool
        # bar or scroll bar: the places near that, for each image limit.
        yellow = title_corner(shot, self.fuzz)
        if yellow is None:
            return
        size = tty_size(self.velmox_pid())
        for limit in self.limits:
            x, y, w, h = terminal_rect(size, limit, self.composed, self.sixel_scrolls)
            for dw in (0, -1, 1):
                left = yellow[0] - TITLE_CORNER[0] * (w + dw) // WIDTH
                top = yellow[1] - TITLE_CORNER[1] * (h + dw) // HEIGHT
                for dy in range(-3, 4):
                    for dx in range(-3, 4):
                        yield ((left + dx, top + dy, w + dw, h + dw),
                               (limit, left + dx - x, top + dy - y, dw))

    def found(self, rect, note):
        self.rect = rect
        self.limit, self.dx, self.dy, self.dw = note
        say(f"  [{self.name}] the title, pixel for pixel at {rect} (terminal "
            f"{tty_size(self.velmox_pid())}, image limit {self.limit}, border {self.dx},"
            f"{self.dy})")

    def rect_now(self):
        x, y, w, h = terminal_rect(tty_size(self.velmox_pid()), self.limit, self.composed,
                                   self.sixel_scrolls)
        return x + self.dx, y + self.dy, w + self.dw, h + self.dw


class Xterm(XTerminal):
    window_class = "xterm"
    border = 2
    extra = []

    def command(self):
        return ["xterm", *self.extra, "-geometry", "80x24+0+0", "-e", *self.pane_command()]


class XtermVt340(Xterm):
    fuzz = 6
    keeps_images = True
    sixel_scrolls = True
    extra = ["-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-bg", "black", "-fg",
             "white"]


class XtermCells(Xterm):
    """xterm as Debian sets it up: no sixel, so cells."""
    kind = "cells"

    def cell_geometry(self):
        columns, rows, xpixel, ypixel = tty_size(self.velmox_pid())
        cw, ch = xpixel // columns, ypixel // rows
        return grid_at(columns, rows, cw, ch, self.border)


class TmuxInXterm(XtermCells):
    def command(self):
        socket = f"velmox-matrix-{os.getpid()}"
        self.tmux = ["tmux", "-L", socket]
        return ["xterm", "-geometry", "80x26+0+0", "-e", "tmux", "-L", socket, "-f", "/dev/null",
                "new-session", " ".join(self.pane_command())]

    def cell_geometry(self):
        # The pane: the xterm's cells but tmux's status line at the bottom.
        columns, rows, _, _ = tty_size(self.velmox_pid())
        width, height = self.window_geometry()
        cw = (width - 2 * self.border) // columns
        ch = (height - 2 * self.border) // (rows + 1)
        return grid_at(columns, rows, cw, ch, self.border)

    def stop(self):
        run(*self.tmux, "kill-server")
        super().stop()


class ScreenInXterm(XtermCells):
    ansi16 = True

    def command(self):
        self.env["SCREENDIR"] = os.path.join(self.dir, "screens")
        os.makedirs(self.env["SCREENDIR"], mode=0o700)
        return ["xterm", "-geometry", "80x26+0+0", "-e", "screen", "-c", "/dev/null",
                *self.pane_command()]

    def cell_geometry(self):
        columns, rows, _, _ = tty_size(self.velmox_pid())
        width, height = self.window_geometry()
        cw = (width - 2 * self.border) // columns
        ch = (height - 2 * self.border) // rows
        return grid_at(columns, rows, cw, ch, self.border)


class Kitty(XTerminal):
    window_class = "kitty"
    keeps_images = True
    # kitty sets no limit of its own: the picture's 2400 x 1800.
    limits = (2400,)
    composed = True
    seam = 32

    def rect_now(self):
        # kitty centres its cells in the window: the border is what is left
        # over, half on each side, and changes with the window's size.
        size = tty_size(self.velmox_pid())
        columns, rows, xpixel, ypixel = size
        width, height = self.window_geometry()
        x, y, w, h = terminal_rect(size, self.limit, self.composed)
        return (x + (width - xpixel) // 2, y + (height - ypixel) // 2, w + self.dw,
                h + self.dw)

    def command(self):
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return ["kitty", "--config", "NONE", "-o", "background=#000000", "-o",
                "remember_window_size=no", "-o", "initial_window_width=800", "-o",
                "initial_window_height=500", *self.pane_command("--terminal")]


class Mlterm(XTerminal):
    window_class = "mlterm"
    fuzz = 6
    keeps_images = True
    sixel_scrolls = True

    def command(self):
        return ["mlterm", "-g", "80x24", "-e", *self.pane_command()]


class Konsole(XTerminal):
    window_class = "konsole"
    limits = (2400, 1000)
    # kitty graphics or sixel, whichever velmox picks.
    fuzz = 6
    seam = 32

    def command(self):
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["HOME"] = os.path.join(self.dir, "home")
        os.makedirs(self.env["HOME"])
        return ["konsole", "--separate", "--nofork", "--hide-menubar", "--hide-tabbar",
                "-geometry", "720x480+0+0", "-e", *self.pane_command()]



# --- weston -----------------------------------------------------------------


class Weston(Subject):
    """Something on weston's X11 backend inside an Xvfb of its own."""

    shell = "kiosk-shell.so"
    output_size = (800, 600)
    resizable = False

    def start_weston(self):
        self.start_xvfb()
        socket = f"velmox-matrix-{os.getpid()}-{self.name}"
        width, height = self.output_size
        self.spawn(["weston", f"--socket={socket}", "--idle-time=0", "--backend=x11-backend.so",
                    f"--shell={self.shell}", f"--width={width}", f"--height={height}"],
                   "weston.log")
        runtime = self.env["XDG_RUNTIME_DIR"]
        if not poll(lambda: os.path.exists(os.path.join(runtime, socket)), START_WAIT):
            raise RuntimeError("weston did not start")

        def output_window():
            tree = self.x("xwininfo", "-root", "-children").stdout.decode()
            for line in tree.splitlines():
                if '"Weston Compositor' in line:
                    return line.split()[0]
            return None

        self.window = poll(output_window, START_WAIT)
        if self.window is None:
            raise RuntimeError("weston's output window did not show")
        self.wayland = dict(self.env)
        self.wayland.pop("DISPLAY")
        self.wayland["WAYLAND_DISPLAY"] = socket

    def screenshot(self, path):
        return self.x("import", "-window", self.window, path).returncode == 0

    def press(self, key):
        self.x("xdotool", "windowfocus", self.window)
        self.x("xdotool", "key", "--window", self.window, key)


class Foot(Weston, XTerminal):
    fuzz = 6
    keeps_images = True
    sixel_scrolls = True

    def start(self):
        self.start_weston()
        self.spawn(["foot", "--config=/dev/null", *self.pane_command()], "terminal.log",
                   env=self.wayland)
        if not poll(self.velmox_pid, START_WAIT):
            with lock:
                skips.append(f"{self.name}: foot did not start here")
            self.skipped = True
            say(f"SKIP [{self.name}]: foot did not start")
            return False
        # weston draws the pointer, foot's I-beam, on its output: in the
        # bottom right corner it is clear of the picture.
        width, height = self.output_size
        self.x("xdotool", "mousemove", "--window", self.window, str(width - 1), str(height - 1))
        return True

    screenshot = Weston.screenshot
    press = Weston.press


class FootLarge(Foot):
    output_size = (1920, 1080)


class Window(Subject):
    kind = "window"

    def candidate_rects(self, shot):
        width, height = self.picture_room()
        x, y, w, h = window_rect(width, height)
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                yield (self.origin[0] + x + dx, self.origin[1] + y + dy, w, h), (dx, dy)

    def found(self, rect, note):
        self.rect = rect
        self.dx, self.dy = note
        say(f"  [{self.name}] the title, pixel for pixel at {rect}")

    def rect_now(self):
        width, height = self.picture_room()
        x, y, w, h = window_rect(width, height)
        return self.origin[0] + x + self.dx, self.origin[1] + y + self.dy, w, h


class X11Window(Window, XTerminal):
    def start(self):
        self.start_xvfb()
        socket = f"velmox-matrix-{os.getpid()}-window"
        self.tmux = ["tmux", "-L", socket]
        self.spawn([*self.tmux, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "30",
                    " ".join(self.pane_command("--window"))], "tmux.log")

        def window():
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^velmox$").stdout.split()
            return ids[0].decode() if ids else None

        self.window = poll(window, START_WAIT, 0.3)
        self.origin = (0, 0)
        if self.window is None:
            self.fail(f"no velmox window: {self.stderr()[:300]}")
            return False
        return True

    def picture_room(self):
        # The window as the screenshot has it (velmox may size it again).
        shot = getattr(self, "last_shot", None)
        return (shot.width, shot.height) if shot else self.window_geometry()

    candidate_rects = Window.candidate_rects
    found = Window.found
    rect_now = Window.rect_now

    def stop(self):
        run(*self.tmux, "kill-server")
        super().stop()


class WestonWindow(Window, Weston):
    def start(self):
        self.start_weston()
        self.spawn([*self.pane_command("--window")], "velmox.log", env=self.wayland)
        self.origin = (0, 0)
        return bool(poll(self.velmox_pid, START_WAIT))

    def picture_room(self):
        return self.output_size


class WestonWindowLarge(WestonWindow):
    output_size = (1920, 1080)


class WestonDesktopWindow(WestonWindow):
    """Under the desktop shell the window keeps its own size (640 x 480)
    somewhere on the output, with a title bar: found by the title's yellow."""

    shell = "desktop-shell.so"
    output_size = (1024, 768)

    def candidate_rects(self, shot):
        # The window's inside is the box of pure black on the desktop's
        # pattern, below the panel (which is 32 pixels tall).
        black = [(x, y) for y in range(40, shot.height) for x in range(shot.width)
                 if shot.at(x, y) == b"\0\0\0"]
        if not black:
            return
        # Its top left is the first black pixel; its top row and left column
        # (black at the title, all round it) run to its edges, clear of the
        # pointer's black.
        top = min(y for _, y in black)
        left = min(x for x, y in black if y == top)
        right, bottom = left, top
        while right + 1 < shot.width and shot.at(right + 1, top) == b"\0\0\0":
            right += 1
        while bottom + 1 < shot.height and shot.at(left, bottom + 1) == b"\0\0\0":
            bottom += 1
        x, y, w, h = window_rect(right - left + 1, bottom - top + 1)
        for dy in range(-1, 2):
            for dx in range(-1, 2):
                yield (left + x + dx, top + y + dy, w, h), None

    def found(self, rect, note):
        self.rect = rect
        say(f"  [{self.name}] the title, pixel for pixel at {rect}")

    def rect_now(self):
        return self.rect


# --- the run ----------------------------------------------------------------

# Subjects whose faults are known and not yet mended: what they show is
# reported as KNOWN rather than failing the run, with the fault named.
KNOWN = {}

PANE = r"""#!/bin/sh
# Notes velmox's process id and how it ended; keeps the terminal open after.
dir=$1
velmox=$2
ulimit -c 0
case "$3" in
--terminal) set -- --terminal ;;
--window) set -- --window ;;
*) unset DISPLAY WAYLAND_DISPLAY; set -- ;;
esac
sh -c 'echo $$ >"$0/pid"; exec "$@"' "$dir" "$velmox" "$@" 2>"$dir/stderr"
echo $? >"$dir/status"
exec sleep 600
"""

SUBJECTS = [
    ("xterm", XtermCells, "xterm"),
    ("xterm-vt340", XtermVt340, "xterm"),
    ("kitty", Kitty, "kitty"),
    ("mlterm", Mlterm, "mlterm"),
    ("konsole", Konsole, "konsole"),
    ("screen", ScreenInXterm, "screen"),
    ("tmux", TmuxInXterm, "tmux"),
    ("foot", Foot, "foot"),
    ("foot-large", FootLarge, "foot"),
    ("window-x11", X11Window, "Xvfb"),
    ("window-weston-kiosk", WestonWindow, "weston"),
    ("window-weston-kiosk-large", WestonWindowLarge, "weston"),
    ("window-weston-desktop", WestonDesktopWindow, "weston"),
]


def main():
    global velmox, frames_tool, output, work
    if len(sys.argv) != 4:
        sys.exit(f"usage: {sys.argv[0]} path/to/velmox path/to/demo_frames OUTPUT_DIR")
    velmox, frames_tool = (os.path.realpath(p) for p in sys.argv[1:3])
    output = os.path.realpath(sys.argv[3])
    for tool in ("Xvfb", "xdotool", "xwininfo", "xdpyinfo", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed, the matrix cannot run")
            sys.exit(77)
    only = [n for n in os.environ.get("VELMOX_MATRIX_ONLY", "").split(",") if n]
    long_seconds = int(os.environ.get("VELMOX_MATRIX_LONG", "0") or 0)
    work = tempfile.mkdtemp(prefix="velmox-matrix-")
    os.makedirs(output, exist_ok=True)
    with open(os.path.join(work, "pane.sh"), "w") as f:
        f.write(PANE)
    os.chmod(os.path.join(work, "pane.sh"), 0o755)

    subjects = []
    for name, kind, program in SUBJECTS:
        if only and name not in only:
            continue
        if shutil.which(program) is None:
            skips.append(f"{name}: {program} is not installed")
            print(f"SKIP [{name}]: {program} is not installed")
            continue
        subjects.append(kind(name))

    def one(subject):
        try:
            subject.main(long_seconds)
        except Exception as error:  # a broken subject is a failure, not a hang
            subject.fail(f"{type(error).__name__}: {error}")
        finally:
            subject.stop()

    threads = []
    for subject in subjects:
        thread = threading.Thread(target=one, args=(subject,))
        thread.start()
        threads.append(thread)
        time.sleep(1)  # the servers start one after the other
    for thread in threads:
        thread.join()
    if os.environ.get("KEEP"):
        print(f"kept {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    for line in findings:
        print(f"KNOWN: {line}")
    for subject in subjects:
        if subject.name in KNOWN and not subject.failed:
            print(f"NOTE: {subject.name} no longer shows its known fault ({KNOWN[subject.name]})")
    for line in failures:
        print(f"FAIL: {line}")
    print(f"screenshots in {output}")
    ran = [s for s in subjects if not s.skipped]
    if not ran:
        print("SKIP: no subject can run here")
        sys.exit(77)
    passed = sum(1 for s in ran if not s.failed)
    known = sum(1 for s in ran if s.failed and s.name in KNOWN)
    print(f"{passed} passed, {len(ran) - passed - known} failed, {known} with known faults, "
          f"{len(subjects) - len(ran)} skipped")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
