#!/usr/bin/env python3
"""The console display on a real Linux console: QEMU (software emulation)
boots Debian's own kernel with an initramfs made here (busybox and the 9p
modules), mounts this machine's root read-only over 9p and runs the build
tree's velmox on the first console, with QEMU's standard VGA and its DRM
driver (bochs) at 1600 x 1200, where each framebuffer pixel is a block of
5 x 6 screen pixels. QEMU's monitor takes the screenshots (screendump) and
types the keys (sendkey); the guest's script (console_guest.sh) starts
velmox, sends it signals and reports on the second serial port.

Checked: with no DRM device, and without permission for it, velmox shows
cells in the console's own colours, names the reason on standard error, and
leaves the console's lines as they were; the title, pixel for pixel
the golden picture, each pixel a whole block; Print Screen saves a PNG of
it in ~/Pictures (sent back over the guest's port and read by Pillow), equal
to the title at 1600 x 1200, and the title stays; a key starts the stream;
Ctrl+Alt+F2 shows the second console, a key typed there does not reach
velmox, Ctrl+Alt+F1 brings the picture back whole; past 1,000 characters,
velmox stopped (SIGSTOP), the screen pixel for pixel the framebuffer after
as many characters as it shows (demo_frames), and SIGCONT lets it go on; a
second key ends the
run with status 0; SIGTERM and SIGSEGV end it by their signal; memory that
runs out as the picture is drawn ends it with its report as text (status 7); SIGTSTP
gives the console back while stopped and SIGCONT takes it again; after every
end the console is in text mode, with its keyboard and switching modes as
found, and shows the lines it showed before.

Usage: console_qemu_test.py path/to/velmox path/to/golden path/to/demo_frames KERNEL_DIR
       OUTPUT_DIR
KERNEL_DIR is Debian's kernel package unpacked (guest_kernel.sh fetches it
when it is not there). Exits 77 (skipped) only when QEMU cannot run here.
"""

import base64
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 1200
PICTURE_WIDTH, PICTURE_HEIGHT = 320, 200
BLOCK_WIDTH, BLOCK_HEIGHT = 5, 6
# The console's modes as a shell has them: text (KD_TEXT 0), switching by
# the kernel (VT_AUTO 0); the keyboard as found before the run.
KD_TEXT, VT_AUTO = 0, 0
# The Linux console's bright yellow (SGR 93), its default palette's.
CONSOLE_BRIGHT_YELLOW = bytes([0xFF, 0xFF, 0x55])
# QEMU shows VGA text mode through the 6-bit DAC, which rounds each
# component by at most this much.
DAC_ROUNDING = 3
# How many screen pixels a console's cursor may take (one 8 x 16 cell).
CURSOR_PIXELS = 8 * 16
# The modules that the guest needs before it can read the host's files.
BOOT_MODULES = ["virtio_pci", "9pnet_virtio", "9p"]
DRM_MODULE = "bochs"
# The whole test's bound, below ctest's 900 s.
OVERALL_TIMEOUT = 720
# How many characters the stream must have drawn when it is checked whole,
# and the most it draws in a second (ten, some to spare).
LONG_STREAM = 1000
MOST_PER_SECOND = 12

failures = []
# The step the test is at, named in each failure.
step = ["starting"]


def at(what):
    step[0] = what
    print(f"  step: {what}", flush=True)


def fail(what, screenshot=None):
    print(f"FAIL: {what} (at step: {step[0]})", flush=True)
    if screenshot:
        print(f"  screenshot: {screenshot}", flush=True)
    failures.append(what)


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(77)


# --- pictures -------------------------------------------------------------


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM as QEMU writes it."""
    with open(path, "rb") as ppm:
        data = ppm.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        if data[at : at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    if len(data) - at < width * height * 3:
        # QEMU is still writing it.
        raise ValueError(f"{path}: {len(data) - at} of {width * height * 3} bytes")
    return width, height, data[at : at + width * height * 3]


def golden_rgb(path):
    """The golden PNG as RGB bytes, through ImageMagick."""
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout


class Shot:
    """A screenshot of the guest's screen."""

    def __init__(self, path):
        self.path = path
        self.width, self.height, self.rgb = read_ppm(path)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return self.rgb[at : at + 3]

    def picture(self):
        """The framebuffer read back, one pixel at each block's centre."""
        rows = []
        for y in range(PICTURE_HEIGHT):
            line = bytearray()
            sy = y * BLOCK_HEIGHT + BLOCK_HEIGHT // 2
            for x in range(PICTURE_WIDTH):
                line += self.pixel(x * BLOCK_WIDTH + BLOCK_WIDTH // 2, sy)
            rows.append(bytes(line))
        return b"".join(rows)

    def blocks_whole(self):
        """How many blocks hold a pixel unlike the rest of their block."""
        broken = 0
        for by in range(PICTURE_HEIGHT):
            for bx in range(PICTURE_WIDTH):
                colour = self.pixel(bx * BLOCK_WIDTH, by * BLOCK_HEIGHT)
                for y in range(by * BLOCK_HEIGHT, (by + 1) * BLOCK_HEIGHT):
                    at = (y * self.width + bx * BLOCK_WIDTH) * 3
                    if self.rgb[at : at + 3 * BLOCK_WIDTH] != colour * BLOCK_WIDTH:
                        broken += 1
                        break
        return broken

    def lit(self):
        """How many screen pixels are not black."""
        return sum(1 for i in range(0, len(self.rgb), 3) if self.rgb[i : i + 3] != b"\0\0\0")


def differing(a, b):
    """How many pixels of two RGB pictures of the same size differ."""
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i : i + 3] != b[i : i + 3])


def lit_pixels(picture):
    return {i for i in range(0, len(picture), 3) if picture[i : i + 3] != b"\0\0\0"}


# --- the guest ------------------------------------------------------------


def python_with_pillow():
    """A Python that has Pillow: this one, or the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "import PIL"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, check=False).returncode == 0:
            return candidate
    return None


def module_paths(kernel_dir):
    """Each module's path by its name (dashes as underscores)."""
    paths = {}
    for root, _, files in os.walk(glob.glob(os.path.join(kernel_dir, "lib/modules/*"))[0]):
        for name in files:
            if name.endswith(".ko"):
                paths[name[:-3].replace("-", "_")] = os.path.join(root, name)
    return paths


def load_order(paths, wanted):
    """The modules `wanted` and what they depend on, each after its needs."""
    order = []

    def visit(name):
        name = name.replace("-", "_")
        if name in order:
            return
        with open(paths[name], "rb") as module:
            fields = module.read().split(b"\0")
        for field in fields:
            if field.startswith(b"depends="):
                for need in field[len(b"depends=") :].decode().split(","):
                    if need:
                        visit(need)
                break
        order.append(name)

    for name in wanted:
        visit(name)
    return order


def make_initramfs(work, kernel_dir, paths):
    root = os.path.join(work, "initramfs")
    for folder in ("bin", "dev", "proc", "sys", "mnt", "modules"):
        os.makedirs(os.path.join(root, folder))
    shutil.copy("/bin/busybox", os.path.join(root, "bin/busybox"))
    order = load_order(paths, BOOT_MODULES)
    for name in order:
        shutil.copy(paths[name], os.path.join(root, "modules", name + ".ko"))
    with open(os.path.join(root, "modules/order"), "w") as listing:
        listing.write("\n".join(order) + "\n")
    shutil.copy(os.path.join(HERE, "console_guest_init.sh"), os.path.join(root, "init"))
    os.chmod(os.path.join(root, "init"), 0o755)
    files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
    archive = os.path.join(work, "initramfs.cpio")
    with open(archive, "wb") as out:
        subprocess.run(["busybox", "cpio", "-o", "-H", "newc", "-R", "0:0"], cwd=root, input=files,
                       stdout=out, stderr=subprocess.DEVNULL, check=True)
    shutil.rmtree(root)
    return archive


class Guest:
    """QEMU with its monitor and the guest's command port."""

    def __init__(self, work, kernel, initramfs, velmox):
        self.work = work
        self.serial_log = os.path.join(work, "serial.log")
        monitor = os.path.join(work, "monitor.sock")
        control = os.path.join(work, "control.sock")
        command_line = " ".join([
            "console=ttyS0", "quiet", "panic=-1", "vt.global_cursor_default=0",
            f"velmox_guest={os.path.join(HERE, 'console_guest.sh')}",
            f"velmox_program={velmox}", f"velmox_work={work}"])
        self.qemu = subprocess.Popen([
            "qemu-system-x86_64", "-accel", "tcg", "-m", "1024", "-nodefaults", "-no-reboot",
            "-display", "none", "-vga", "none",
            # QEMU's standard VGA, offering 1600 x 1200 as the screen's own mode.
            "-device", f"VGA,edid=on,xres={SCREEN_WIDTH},yres={SCREEN_HEIGHT}",
            "-serial", f"file:{self.serial_log}",
            "-chardev", f"socket,id=control,path={control},server=on,wait=off",
            "-serial", "chardev:control",
            "-monitor", f"unix:{monitor},server=on,wait=off",
            "-kernel", kernel, "-initrd", initramfs, "-append", command_line,
            "-virtfs",
            "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
        ], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.monitor = self.connect(monitor)
        self.monitor_read("(qemu) ")
        self.control = self.connect(control)
        self.pending = b""
        self.shots = 0
        # The latest screenshot, shown when a wait for the screen fails.
        self.last = None

    def connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            if self.qemu.poll() is not None:
                output = self.qemu.stdout.read().decode(errors="replace")
                skip(f"QEMU cannot run here: {output.strip()}")
            try:
                connection = socket.socket(socket.AF_UNIX)
                connection.connect(path)
                return connection
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def monitor_read(self, end, timeout=30):
        self.monitor.settimeout(timeout)
        data = b""
        while not data.endswith(end.encode()):
            chunk = self.monitor.recv(65536)
            if not chunk:
                raise RuntimeError("QEMU's monitor closed")
            data += chunk
        return data

    def monitor_command(self, command):
        self.monitor.sendall(command.encode() + b"\n")
        return self.monitor_read("(qemu) ")

    def lines(self, timeout):
        """The guest's lines up to its next `done`."""
        deadline = time.monotonic() + timeout
        answer = []
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                line = line.decode(errors="replace").strip("\r")
                if line == "done":
                    return answer
                answer.append(line)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"the guest did not answer: {answer}")
            self.control.settimeout(left)
            chunk = self.control.recv(4096)
            if not chunk:
                raise RuntimeError("the guest's port closed")
            self.pending += chunk

    def wait_ready(self, timeout=240):
        deadline = time.monotonic() + timeout
        while b"ready\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the guest did not start")
            self.control.settimeout(left)
            chunk = self.control.recv(4096)
            if not chunk:
                raise RuntimeError("the guest's port closed")
            self.pending += chunk
        self.pending = self.pending.split(b"ready\n", 1)[1]

    def run(self, command, timeout=90):
        self.control.sendall(command.encode() + b"\n")
        return self.lines(timeout)

    def shot(self, name=None):
        self.shots += 1
        path = os.path.join(self.work, f"{name or 'shot'}-{self.shots}.ppm")
        self.monitor_command(f"screendump {path}")
        for _ in range(100):
            if os.path.exists(path) and os.path.getsize(path) > 0:
                try:
                    shot = Shot(path)
                except (ValueError, IndexError):
                    shot = None
                if shot is not None:
                    # Each is 5.5 MB: only those a person is to see are kept.
                    os.remove(path)
                    self.last = shot
                    return shot
            time.sleep(0.05)
        raise RuntimeError(f"no screendump in {path}")

    def output(self):
        """What QEMU printed, once it has ended."""
        if self.qemu.poll() is None:
            return ""
        return self.qemu.stdout.read().decode(errors="replace")

    def key(self, keys):
        self.monitor_command(f"sendkey {keys}")

    def stop(self):
        if self.qemu.poll() is None:
            try:
                self.monitor_command("quit")
            except (OSError, RuntimeError):
                pass
            try:
                self.qemu.wait(10)
            except subprocess.TimeoutExpired:
                self.qemu.kill()
                self.qemu.wait()


def passed(case, failures_before, note=""):
    if len(failures) == failures_before:
        print(f"ok [{case}]{': ' if note else ''}{note}", flush=True)


# --- the cases ------------------------------------------------------------


def expected_frames(tool, first, last):
    """The demo's framebuffers after first..last characters, through the
    DAC, as (characters, RGB) one after the other."""
    size = PICTURE_WIDTH * PICTURE_HEIGHT * 3
    with tempfile.NamedTemporaryFile(prefix="velmox-frames-") as frames:
        result = subprocess.run([tool, frames.name, str(first), str(last)], capture_output=True,
                                check=False)
        if result.returncode != 0:
            raise RuntimeError(f"demo_frames failed: {result.stderr.decode(errors='replace')}")
        with open(frames.name, "rb") as data:
            for characters in range(first, last + 1):
                frame = data.read(size)
                if len(frame) != size:
                    return
                yield characters, frame


class Test:
    def __init__(self, guest, golden, frames_tool, output):
        self.guest = guest
        self.frames_tool = frames_tool
        self.golden_title = os.path.join(golden, "title.png")
        self.title = golden_rgb(self.golden_title)
        self.output = output
        self.keyboard_mode = None
        self.failed = 0

    def keep(self, shot, name):
        """Keeps `shot` as a PNG at half size; its path."""
        path = os.path.join(self.output, f"console_{name}.png")
        subprocess.run(["convert", "-size", f"{shot.width}x{shot.height}", "-depth", "8", "rgb:-",
                        "-scale", "50%", path], input=shot.rgb, check=False)
        return path

    def keep_picture(self, picture, name):
        """Keeps a framebuffer's picture (320 x 200) as a PNG; its path."""
        path = os.path.join(self.output, f"console_{name}.png")
        subprocess.run(["convert", "-size", f"{PICTURE_WIDTH}x{PICTURE_HEIGHT}", "-depth", "8",
                        "rgb:-", path], input=picture, check=False)
        return path

    def failed_shot(self, name):
        """The latest screenshot kept for a failure; its path (None before any)."""
        if self.guest.last is None:
            return None
        self.failed += 1
        return self.keep(self.guest.last, f"failed_{self.failed}_{name}")

    def wait_until(self, what, check, timeout=60, interval=0.2):
        """Runs `check` until it returns something true, at most `timeout`
        seconds; on a timeout the failure shows the latest screenshot."""
        deadline = time.monotonic() + timeout
        while True:
            result = check()
            if result:
                return result
            if time.monotonic() > deadline:
                fail(f"timed out after {timeout} s waiting for {what}",
                     self.failed_shot(re.sub("[^a-z0-9]+", "_", what.lower()).strip("_")))
                return None
            time.sleep(interval)

    def settled(self, name, timeout=30):
        """The screen once two screenshots a half second apart agree and
        show more than a cursor (the console's framebuffer is drawn late)."""
        previous = [self.guest.shot(name)]

        def same():
            time.sleep(0.5)
            shot = self.guest.shot(name)
            agree = shot.rgb == previous[0].rgb and shot.lit() > CURSOR_PIXELS
            previous[0] = shot
            return shot if agree else None

        return self.wait_until(f"the screen to settle ({name})", same, timeout=timeout, interval=0)

    def state(self):
        for line in self.guest.run("console_state"):
            if line.startswith("console "):
                return dict(field.split("=") for field in line.split()[1:])
        raise RuntimeError("no console state")

    def text_screen(self, label):
        at(f"[{label}] two lines on the console")
        self.guest.run(f"text_screen '{label}'")
        state = self.state()
        self.keyboard_mode = state["keyboard"]
        before = self.settled("before")
        if before is None:
            raise RuntimeError(f"[{label}] the console's lines did not settle on the screen")
        return before

    def shows_title(self):
        shot = self.guest.shot("title")
        if (shot.width, shot.height) == (SCREEN_WIDTH, SCREEN_HEIGHT) and \
                differing(shot.picture(), self.title) == 0:
            return shot
        return None

    def end(self, case, expected_status, before, text_back=True, top_rows=None):
        """The run's end: its status, and the console as it was (with the
        lines it showed before, when `text_back`: all of the screen, or its
        `top_rows` pixel rows alone)."""
        at(f"[{case}] the run's end")
        answer = self.guest.run("wait_end")
        status = next((line.split()[1] for line in answer if line.startswith("status ")), "none")
        stderr = [line[len("stderr ") :] for line in answer if line.startswith("stderr ")]
        if status != str(expected_status):
            fail(f"[{case}] status {status}, not {expected_status}; standard error: {stderr}",
                 self.failed_shot(f"{case}_end"))
        at(f"[{case}] the console's modes after the run")
        state = self.state()
        if int(state["display"]) != KD_TEXT:
            fail(f"[{case}] the console is left in display mode {state['display']}")
        if state["keyboard"] != self.keyboard_mode:
            fail(f"[{case}] keyboard mode {state['keyboard']}, not {self.keyboard_mode} as found")
        if int(state["switching"]) != VT_AUTO:
            fail(f"[{case}] the console's switching is left to the program")
        if not text_back:
            return stderr
        # The console draws its text again: the lines from before the run.
        end = len(before.rgb) if top_rows is None else top_rows * before.width * 3
        at(f"[{case}] the console's lines after the run")
        after = self.wait_until(f"[{case}] the console's text",
                           lambda: (lambda s: s if differing(s.rgb[:end], before.rgb[:end]) <=
                                    CURSOR_PIXELS else None)(self.guest.shot("after")), timeout=15)
        if after is None:
            last = self.guest.shot("after")
            fail(f"[{case}] the screen differs from the console before the run in "
                 f"{differing(last.rgb[:end], before.rgb[:end])} pixels; before it: "
                 f"{self.keep(before, f'{case}_before')}", self.keep(last, f"{case}_after"))
        return stderr

    def start_to_title(self, case):
        at(f"[{case}] the title")
        if self.wait_until(f"[{case}] the title", self.shows_title, timeout=60) is None:
            last = self.guest.shot("title")
            print(f"  differing pixels: {differing(last.picture(), self.title)}; "
                  f"screen {last.width}x{last.height}; the screen: "
                  f"{self.keep(last, f'{case}_no_title')}", flush=True)
            return None
        return True

    def fallback(self, case, user, reason, text_back):
        """No picture: cells on the console in its own bright yellow (the
        nearest of its 16 colours to the title's), the reason on standard
        error, and, with `text_back`, the console's lines back at the end
        (only root and group tty may read the console's screen memory)."""
        count = len(failures)
        before = self.text_screen(case)
        at(f"[{case}] velmox starts as {user}")
        self.guest.run(f"start {user}")
        # The cells' title clears the console.
        cells = self.wait_until(f"[{case}] the cells", lambda: (lambda s: s if differing(
            s.rgb, before.rgb) > CURSOR_PIXELS and s.lit() > 0 else None)(
                self.guest.shot("cells")), timeout=60)
        if cells:
            at(f"[{case}] the cells' title")
            cells = self.settled("cells")
        if cells:
            path = self.keep(cells, f"{case}_cells")
            colours = {cells.rgb[i : i + 3] for i in range(0, len(cells.rgb), 3)} - {b"\0\0\0"}
            if not colours or any(max(abs(a - b) for a, b in zip(colour, CONSOLE_BRIGHT_YELLOW))
                                  > DAC_ROUNDING for colour in colours):
                fail(f"[{case}] the cells are not in the console's bright yellow on black: "
                     f"{sorted(c.hex() for c in colours)[:8]}", path)
            at(f"[{case}] a key starts the stream")
            self.guest.key("spc")
            title = cells.rgb
            self.wait_until(f"[{case}] the stream of cells", lambda: differing(
                self.guest.shot("stream").rgb, title) > CURSOR_PIXELS, timeout=30)
            at(f"[{case}] a second key ends the run")
            self.guest.key("spc")
        stderr = self.end(case, 0, before, text_back)
        if not any(reason in line for line in stderr):
            fail(f"[{case}] standard error does not say '{reason}': {stderr}")
        if len(stderr) != 1:
            fail(f"[{case}] not one line on standard error: {stderr}")
        passed(case, count, stderr)

    def picture_run(self):
        count = len(failures)
        case = "picture"
        before = self.text_screen(case)
        at(f"[{case}] velmox starts")
        self.guest.run("pictures_home")
        self.guest.run("start root HOME=/run/home")
        if not self.start_to_title(case):
            return
        title = self.shows_title()
        if title is None:
            fail(f"[{case}] the title did not stay", self.failed_shot("title_gone"))
            return
        path = self.keep(title, "title")
        broken = title.blocks_whole()
        if broken:
            fail(f"[{case}] {broken} framebuffer pixels are not whole 5 x 6 blocks", path)
        self.print_screen(case)
        at(f"[{case}] a key starts the stream")
        self.guest.key("spc")
        stream_started = time.monotonic()
        shown = self.whole_stream(case)
        if shown is None:
            return
        at(f"[{case}] the stream goes on")
        self.wait_until(f"[{case}] the stream to go on", lambda: differing(
            self.guest.shot("stream").picture(), shown), timeout=30)
        # Away to the second console, and back.
        at(f"[{case}] Ctrl+Alt+F2")
        self.guest.key("ctrl-alt-f2")
        away = self.wait_until(f"[{case}] the second console", lambda: (lambda s: s if s.lit() <= (
            CURSOR_PIXELS) else None)(self.guest.shot("away")), timeout=20)
        state = self.state()
        if state["active"] != "2":
            fail(f"[{case}] console {state['active']} is on the screen, not 2",
                 self.failed_shot("not_away"))
        if away is not None:
            at(f"[{case}] a key on the second console")
            gone = self.guest.shot("away")
            # A key typed on the second console is none of velmox's.
            self.guest.key("a")
            time.sleep(1)
            self.keep(gone, "away")
            seen = self.guest.shot("away")
            if seen.lit() > CURSOR_PIXELS * 2:
                fail(f"[{case}] something drew on the second console ({seen.lit()} pixels lit)",
                     self.keep(seen, "away_drawn"))
        at(f"[{case}] Ctrl+Alt+F1")
        self.guest.key("ctrl-alt-f1")
        back = self.wait_until(f"[{case}] the picture back", lambda: (lambda s: s if s.lit() > 0 and
            lit_pixels(shown) <= lit_pixels(s.picture()) else None)(self.guest.shot("back")),
            timeout=20)
        if back is None and self.guest.last is not None:
            picture = self.guest.last.picture()
            print(f"  of the stream's {len(lit_pixels(shown))} lit pixels, "
                  f"{len(lit_pixels(shown) - lit_pixels(picture))} are not lit on the screen; "
                  f"the stream before the switch: {self.keep_picture(shown, 'stream_before')}",
                  flush=True)
        if back is not None:
            path = self.keep(back, "back")
            broken = back.blocks_whole()
            if broken:
                fail(f"[{case}] after the switch back {broken} pixels are not whole blocks", path)
            picture = back.picture()
            kept = sum(1 for i in lit_pixels(shown) if picture[i : i + 3] != shown[i : i + 3])
            if kept:
                fail(f"[{case}] after the switch back {kept} pixels of the stream changed", path)
        if "running yes" not in self.guest.run("running"):
            fail(f"[{case}] the run ended while on the other console (the key reached it?)",
                 self.failed_shot("ended_away"))
        stopped = self.long_stream(case, stream_started)
        if stopped is not None:
            # The key goes once the stream draws again after SIGCONT.
            self.wait_until(f"[{case}] the stream to go on after SIGCONT", lambda: differing(
                self.guest.shot("stream").picture(), stopped), timeout=30)
        at(f"[{case}] a key ends the run")
        self.guest.key("spc")
        self.end(case, 0, before)
        passed(case, count)

    def print_screen(self, case):
        """Print Screen at the title: one PNG in ~/Pictures equal to the title
        at 1600 x 1200 (read by Pillow, kept_picture_check.py), and no key:
        the title stays."""
        at(f"[{case}] Print Screen")
        self.guest.key("print")

        def saved():
            return [line.split()[1:] for line in self.guest.run("pictures")
                    if line.startswith("picture ")]

        if self.wait_until(f"[{case}] the screenshot", saved, timeout=30) is None:
            return
        # Written whole by now.
        time.sleep(1)
        pictures = saved()
        if len(pictures) != 1 or len(pictures[0]) != 2:
            fail(f"[{case}] {len(pictures)} pictures saved: {[p[0] for p in pictures]}")
            return
        name, data = pictures[0]
        if not re.fullmatch(r"velmox-[0-9]{4}(-[0-9]{2}){5}\.png", name):
            fail(f"[{case}] the screenshot is named {name}")
        path = os.path.join(self.output, "console_screenshot.png")
        with open(path, "wb") as picture:
            picture.write(base64.b64decode(data))
        python = python_with_pillow()
        if python is None:
            fail(f"[{case}] no Python with Pillow (python3-pil) to read the screenshot {path}")
            return
        check = subprocess.run(
            [python, os.path.join(HERE, "kept_picture_check.py"), "png", path,
             self.golden_title, "1600x1200"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            check=False)
        if check.returncode != 0:
            fail(f"[{case}] the screenshot {path}: {check.stdout.decode(errors='replace')}")
        if self.shows_title() is None:
            fail(f"[{case}] Print Screen ended the title's wait", self.failed_shot("print_screen"))

    def long_stream(self, case, started):
        """Past LONG_STREAM characters, velmox stopped (SIGSTOP): the screen,
        at every framebuffer pixel's centre, is the framebuffer after some
        number of characters, at least LONG_STREAM; SIGCONT lets it go on.
        The emulated machine may draw slower than the clock: the stream is
        stopped and looked at again until it is that far, and a screenshot
        that caught a character half drawn is taken again after a moment.
        Returns the stopped screen's picture (None on a failure)."""
        at(f"[{case}] the stream past {LONG_STREAM} characters")
        first = 1
        tries = 0
        deadline = time.monotonic() + 300
        while True:
            # It draws no more than MOST_PER_SECOND a second.
            time.sleep(max(0.0, started + LONG_STREAM / MOST_PER_SECOND - time.monotonic()))
            self.guest.run("signal STOP")
            try:
                most = int((time.monotonic() - started) * MOST_PER_SECOND) + 50
                picture = self.guest.shot("long_stream").picture()
                matched = next((characters for characters, frame in expected_frames(
                    self.frames_tool, first, most) if frame == picture), None)
                if matched is None:
                    tries += 1
                    nearest = min(((differing(frame, picture), characters) for characters, frame
                                   in expected_frames(self.frames_tool, first, most)),
                                  default=(None, None))[::-1]
                    print(f"  the screen is none of the framebuffers after {first}..{most} "
                          f"characters (nearest: after {nearest[0]}, {nearest[1]} pixels off)",
                          flush=True)
                    if tries >= 4:
                        fail(f"[{case}] the stream's screen is not the framebuffer after any "
                             f"of {first}..{most} characters (nearest: after {nearest[0]}, "
                             f"{nearest[1]} of {PICTURE_WIDTH * PICTURE_HEIGHT} pixels off)",
                             self.keep(self.guest.last, "long_stream_wrong"))
                        return None
                elif matched >= LONG_STREAM:
                    self.keep(self.guest.last, "long_stream")
                    print(f"  the screen is the framebuffer after {matched} characters, "
                          f"{time.monotonic() - started:.0f} s after the key", flush=True)
                    return picture
                else:
                    print(f"  {matched} characters after {time.monotonic() - started:.0f} s",
                          flush=True)
                    first = matched
                    started = time.monotonic() - matched / MOST_PER_SECOND
                if time.monotonic() > deadline:
                    fail(f"[{case}] the stream did not get to {LONG_STREAM} characters",
                         self.keep(self.guest.last, "long_stream_short"))
                    return None
            finally:
                self.guest.run("signal CONT")
            # A moment for it to draw on (and to finish a character half drawn).
            time.sleep(1)

    def whole_stream(self, case):
        """The stream's picture once it holds a character, from a screenshot
        whose lit pixels all stay as they are on the next one: velmox draws
        in the buffer that is on the screen, so that a screenshot may catch
        the title half cleared."""
        previous = [None]

        def check():
            picture = self.guest.shot("stream").picture()
            earlier, previous[0] = previous[0], picture
            if earlier is None or not differing(earlier, self.title):
                return None
            lit = lit_pixels(earlier)
            if lit and all(picture[i : i + 3] == earlier[i : i + 3] for i in lit):
                return earlier
            if lit:
                print(f"  a screenshot of the stream caught it mid-draw: "
                      f"{sum(1 for i in lit if picture[i : i + 3] != earlier[i : i + 3])} "
                      "pixels changed on the next", flush=True)
            return None

        return self.wait_until(f"[{case}] the stream", check)

    def signal_run(self, name, number):
        count = len(failures)
        case = f"signal-{name}"
        before = self.text_screen(case)
        at(f"[{case}] velmox starts")
        self.guest.run("start root")
        if self.start_to_title(case):
            at(f"[{case}] SIG{name}")
            self.guest.run(f"signal {name}")
        else:
            self.guest.run("signal KILL")
        self.end(case, 128 + number, before)
        passed(case, count)

    def run_error(self, velmox):
        """Memory runs out as the picture is first drawn (the address space
        limited to what a run takes at the title, less a part of the picture's
        scaled rows): the report and its prompt show as text on the console,
        below its lines from before, and a key ends the run with status 7."""
        case = "run-error"
        count = len(failures)
        with open(velmox, "rb") as program:
            if b"__asan_init" in program.read():
                print(f"skipped [{case}]: the program is built with AddressSanitizer, whose "
                      "shadow memory does not fit under a limit of address space")
                return
        before = self.text_screen(case)
        at(f"[{case}] velmox starts, to measure its address space")
        self.guest.run("start root")
        if not self.start_to_title(case):
            self.guest.run("signal KILL")
            return
        answer = self.guest.run("address_space")
        size = int(next(line.split()[1] for line in answer if line.startswith("address_space")))
        self.guest.run("signal TERM")
        self.end(f"{case} (measuring)", 128 + signal.SIGTERM, before)
        # Short of the scaled copy of the picture's rows (200 rows of 1600
        # pixels of 4 bytes, 1.2 MiB), which is made as the picture is first
        # drawn, by a fifth of it: every step before it fits.
        limit = size - SCREEN_WIDTH * PICTURE_HEIGHT * 4 // 5 // 1024
        before = self.text_screen(case)
        at(f"[{case}] velmox starts with {limit} KiB of address space")
        self.guest.run(f"start root ADDRESS_SPACE_KB={limit}")
        prompt = self.wait_until(f"[{case}] the report in text mode", lambda: (
            "running no" in self.guest.run("running") or
            int(self.state()["display"]) == KD_TEXT and differing(
                self.guest.shot("report").rgb, before.rgb) > CURSOR_PIXELS), timeout=60)
        if prompt:
            at(f"[{case}] the report whole on the console")
            report = self.settled("report")
            if report is not None:
                path = self.keep(report, "run_error")
                if differing(report.rgb, before.rgb) <= CURSOR_PIXELS:
                    fail(f"[{case}] no report shows on the console", path)
            # The prompt lets a pause go by and discards the keys typed until
            # then: the key goes once velmox sleeps in its wait for one.
            at(f"[{case}] velmox waiting for a key at the prompt")
            self.wait_until(f"[{case}] velmox to wait for a key at the prompt", lambda: any(
                line in ("waiting yes", "waiting ended") for line in self.guest.run("waiting")),
                timeout=30)
            at(f"[{case}] a key at the prompt")
            self.guest.key("spc")
        self.end(case, 7, before, top_rows=2 * 16)
        passed(case, count)

    def stop_run(self):
        count = len(failures)
        case = "stop-continue"
        before = self.text_screen(case)
        at(f"[{case}] velmox starts")
        self.guest.run("start root")
        if not self.start_to_title(case):
            self.guest.run("signal KILL")
            self.end(case, 128 + signal.SIGKILL, before)
            return
        at(f"[{case}] SIGTSTP gives the console back")
        self.guest.run("signal TSTP")
        stopped = self.wait_until(f"[{case}] the console while stopped", lambda: (lambda s: s if
            differing(s.rgb, before.rgb) <= CURSOR_PIXELS else None)(self.guest.shot("stopped")),
            timeout=20)
        state = self.state()
        if int(state["display"]) != KD_TEXT or int(state["switching"]) != VT_AUTO:
            fail(f"[{case}] while stopped the console is not given back: {state}",
                 self.failed_shot("stopped"))
        if stopped is not None:
            self.keep(stopped, "stopped")
        at(f"[{case}] SIGCONT takes the console again")
        self.guest.run("signal CONT")
        at(f"[{case}] the title after SIGCONT")
        self.wait_until(f"[{case}] the title after SIGCONT", self.shows_title, timeout=30)
        at(f"[{case}] a key starts the stream")
        self.guest.key("spc")
        self.wait_until(f"[{case}] the stream", lambda: differing(
            self.guest.shot("stream").picture(), self.title), timeout=30)
        at(f"[{case}] a second key ends the run")
        self.guest.key("spc")
        self.end(case, 0, before)
        passed(case, count)


def on_overall_timeout(_number, _frame):
    raise TimeoutError(f"the whole test took more than {OVERALL_TIMEOUT} s")


def main():
    # Each line as it comes, so that a log cut short still ends where it was.
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    velmox, golden, frames_tool, kernel_dir, output = (os.path.abspath(a) for a in sys.argv[1:])
    if shutil.which("qemu-system-x86_64") is None:
        skip("qemu-system-x86_64 is not installed (scripts/install-deps installs it)")
    for tool in ("busybox", "convert"):
        if shutil.which(tool) is None:
            fail(f"{tool} is not installed (scripts/install-deps installs it)")
            sys.exit(1)
    if not glob.glob(os.path.join(kernel_dir, "boot/vmlinuz-*")):
        subprocess.run([os.path.join(HERE, "guest_kernel.sh"), kernel_dir], check=False)
    kernels = glob.glob(os.path.join(kernel_dir, "boot/vmlinuz-*"))
    if not kernels:
        fail(f"no kernel in {kernel_dir}/boot, and guest_kernel.sh could not fetch one")
        sys.exit(1)
    os.makedirs(output, exist_ok=True)
    work = tempfile.mkdtemp(prefix="velmox-console-")
    guest = None
    test = None
    # Well before ctest's own limit, so that the log still says where it was.
    signal.signal(signal.SIGALRM, on_overall_timeout)
    signal.alarm(OVERALL_TIMEOUT)
    try:
        paths = module_paths(kernel_dir)
        with open(os.path.join(work, "drm_modules"), "w") as listing:
            listing.write("".join(paths[name] + "\n" for name in load_order(paths, [DRM_MODULE])))
        initramfs = make_initramfs(work, kernel_dir, paths)
        started = time.monotonic()
        guest = Guest(work, kernels[0], initramfs, velmox)
        guest.wait_ready()
        print(f"the guest is up after {time.monotonic() - started:.0f} s", flush=True)
        test = Test(guest, golden, frames_tool, output)
        test.fallback("no-drm-device", "root", "no DRM device in /dev/dri", True)
        at("the DRM driver loads")
        for line in guest.run("drm_load"):
            print(f"  {line}", flush=True)
        test.wait_until("the console on the DRM driver's framebuffer", lambda: (
            guest.shot("drm").width, guest.last.height) == (SCREEN_WIDTH, SCREEN_HEIGHT),
                        timeout=60)
        test.fallback("no-permission", "65534", "cannot drive /dev/dri/card0: permission denied",
                      False)
        test.picture_run()
        test.signal_run("TERM", signal.SIGTERM)
        test.signal_run("SEGV", signal.SIGSEGV)
        test.stop_run()
        test.run_error(velmox)
        print(f"all cases after {time.monotonic() - started:.0f} s")
    except Exception as error:  # pylint: disable=broad-except
        # Whatever went wrong, the step and the guest's log are shown.
        traceback.print_exc(file=sys.stdout)
        fail(f"the test stopped: {type(error).__name__}: {error}",
             test.failed_shot("stopped_test") if test is not None else None)
    finally:
        signal.alarm(0)
        if guest is not None:
            guest.stop()
            if failures:
                with open(guest.serial_log, errors="replace") as log:
                    print(f"  the guest's serial log ({guest.serial_log}), last lines:")
                    for line in log.readlines()[-40:]:
                        print("  | " + line.rstrip())
            if failures:
                print(f"  QEMU said: {guest.output().strip() or 'nothing'}")
        if os.environ.get("KEEP"):
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print(f"console end-to-end test passed; screenshots in {output}")


if __name__ == "__main__":
    main()
