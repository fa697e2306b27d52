#!/usr/bin/env python3
"""What the demo costs while it waits, and how late its characters come.

Runs the built demo on a pseudo-terminal of 80 x 30, either on that terminal
(`terminal`: character cells, no desktop in its environment), in a window on
the desktop that DISPLAY names (`window`: see window_idle.sh, which starts a
private Xvfb), or with no DISPLAY of its own inside a terminal on that desktop
that shows the picture (`sixel`: xterm as a VT340; `kitty`: see
terminal_picture_idle.sh).

- Measured copies: for each repetition, CPU time (all threads, from
  /proc/PID/task/*/schedstat) and wake-ups (voluntary context switches, from
  /proc/PID/task/*/status) over a window at the title, then over a window
  while it streams; a key then ends it and the next repetition starts a new
  one. In the same windows the same figures of its peers (idle_peers.py): a
  busy loop, `sleep`, and bare C programs waking 100 and 10 times a second,
  the 10/s ones also doing the display's share of a character or not: 12
  bytes to a terminal; in the window a wake-up on an X connection, with one
  cell drawn through shared memory or without; in the emulators as many
  bytes as the demo writes per character there, counted first in a run of
  10 s of streaming. The demo's CPU over each 10/s program's is taken in
  each window, then the median.
- Steady state: one more copy of each build starts streaming with the run,
  and once it is past --steady-from characters (1,000: the screen full since
  character 960, a scroll every 40 characters) its CPU and wake-ups are taken
  over --repeat more windows of --seconds, one after the other, beside the
  same peers and, on a terminal, a writer of as many bytes a wake-up as that
  copy wrote per character from character 960 on, scrolls included, that
  sleeps in a poll of its terminal as the demo does of its keyboard ("C
  10/s+steady bytes"); in the window the X peer that also scrolls ("C 10/s+X
  scroll"). The early windows above run meanwhile, so the wait for the full
  screen is spent once.
- On the terminal and in the window a traced copy besides (perf record on the
  kernel's write trace points, which never stop the demo): it streams at least
  --characters characters. Reports each character's delay after its tenth of
  a second, median, p99 and worst; the tenths with no write, each named by
  the character of the fixed stream that came then; and on the terminal the
  bytes written per character, scrolls included (idle_delays.py).

Usage: bench/idle.py terminal|window|sixel|kitty [velmox] [--seconds 30] [--repeat 3]
                                                        [--characters 1000] [--steady-from 1000]
                                                        [--screens 1]
Needs perf (run as root); the window and the emulators need xdotool. Only the
Python standard library.
"""

import argparse
import fcntl
import os
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

from idle_delays import report_delays
from idle_peers import start_bytes_peer, start_peers, start_window_peers, written_bytes

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = b"V E L M O"
# The run of streaming in which the demo's bytes per character in an emulator are counted.
PRE_RUN_SECONDS = 10.0


# --- measuring a process from /proc -----------------------------------------------------------

# A process or thread that has ended counts nothing (the OSErrors below).
def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def cpu_seconds(pid):
    """Time on a CPU of all threads of `pid`, in seconds (nanosecond counts)."""
    total = 0
    for task in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wake_ups(pid):
    """Voluntary context switches of all threads of `pid`: each is a sleep that ended."""
    total = 0
    for task in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def sample(pids):
    return {name: (cpu_seconds(pid), wake_ups(pid)) for name, pid in pids.items()}


def rates(before, after, seconds):
    return {name: (100.0 * (after[name][0] - before[name][0]) / seconds,
                   (after[name][1] - before[name][1]) / seconds) for name in before}


# --- running the demo ------------------------------------------------------------------------

# The X screens besides the first that a window of the demo may have to itself
# (--screens): a window covered by another copy's pays for it (its copies
# within the window report what they could not fill, and it is drawn anew).
FREE_SCREENS = []


class Demo:
    """The demo on a pseudo-terminal of its own, optionally under strace."""

    def __init__(self, velmox, display, trace_to=None):
        self.display = display
        self.controller, terminal = os.openpty()
        fcntl.ioctl(self.controller, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "COLORTERM")}
        env["TERM"] = "xterm-256color"
        self.screen = None
        if display == "terminal":
            env.pop("DISPLAY", None)
        elif FREE_SCREENS and "DISPLAY" in env:
            self.screen = FREE_SCREENS.pop(0)
            env["DISPLAY"] = env["DISPLAY"].split(".")[0] + f".{self.screen}"
        command = [velmox]
        self.tracer = None
        if trace_to:
            # Kernel trace points: the demo is never stopped for its writes.
            self.tracer = "perf"
            command = ["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-o", trace_to,
                       "-e", "syscalls:sys_enter_write", "-e", "syscalls:sys_exit_write",
                       "-e", "syscalls:sys_enter_writev", "-e", "syscalls:sys_enter_sendmsg",
                       "--"] + command

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(command, stdin=terminal, stdout=terminal,
                                        stderr=subprocess.DEVNULL, env=env,
                                        preexec_fn=become_session_leader, close_fds=True)
        os.close(terminal)
        self.pid = self.process.pid
        self.seen = b""
        self.window = None

    def drain(self, seconds=0.0):
        """Reads what the demo wrote to the terminal for `seconds`; False once it is gone."""
        end = time.monotonic() + seconds
        while True:
            ready, _, _ = select.select([self.controller], [], [],
                                        max(0.0, end - time.monotonic()))
            if ready:
                try:
                    chunk = os.read(self.controller, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                self.seen = (self.seen + chunk)[-4096:]
            if time.monotonic() >= end:
                return True

    def demo_pid(self):
        """The demo itself: strace's child when traced."""
        if self.tracer is None:
            return self.pid
        for _ in range(100):
            try:
                with open(f"/proc/{self.pid}/task/{self.pid}/children") as children:
                    found = children.read().split()
                if found:
                    return int(found[0])
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        sys.exit("perf did not start the demo")

    def wait_for_title(self):
        end = time.monotonic() + 15
        if self.display == "terminal":
            while TITLE not in self.seen:
                if time.monotonic() > end or not self.drain(0.05):
                    self.kill()
                    sys.exit("the title did not show within 15 seconds")
            return
        pid = self.demo_pid()
        while not self.window:
            found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                                    "--name", "^velmox$"],
                                   capture_output=True, text=True).stdout.split()
            self.window = found[0] if found else None
            if time.monotonic() > end:
                self.kill()
                sys.exit("the window did not show within 15 seconds")
            self.drain(0.1)
        self.drain(1.0)  # the first frames and exposures

    def press_key(self):
        if self.display == "terminal":
            os.write(self.controller, b" ")
        else:
            subprocess.run(["xdotool", "windowfocus", self.window, "key", "space"], check=True)

    def end(self):
        self.press_key()
        deadline = time.monotonic() + 5
        while self.process.poll() is None and time.monotonic() < deadline:
            self.drain(0.05)
        if self.process.poll() is None:
            self.kill()
        self.free_screen()
        os.close(self.controller)

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.free_screen()

    def free_screen(self):
        if self.screen is not None:
            FREE_SCREENS.append(self.screen)
            FREE_SCREENS.sort()
            self.screen = None


# The terminals that show the picture itself, on the desktop that DISPLAY
# names: the demo runs in them with no DISPLAY of its own.
EMULATORS = {
    "sixel": (["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256",
               "-geometry", "100x40+0+0", "-e"], "xterm", {}),
    "kitty": (["kitty", "--config", "NONE", "-o", "remember_window_size=no",
               "-o", "initial_window_width=1000", "-o", "initial_window_height=800"], "kitty",
              {"LIBGL_ALWAYS_SOFTWARE": "1"}),
}
PANE = 'echo $$ >"$0.tmp" && mv "$0.tmp" "$0" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$1"'


class EmulatedDemo:
    """The demo inside a terminal emulator that shows pixels (xterm as a VT340,
    kitty), keys sent to the emulator's window."""

    def __init__(self, velmox, display):
        self.display = display
        command, self.window_class, extra_env = EMULATORS[display]
        self.pid_file = tempfile.mktemp(prefix="velmox-pane-")
        env = dict(os.environ, **extra_env)
        self.process = subprocess.Popen(command + ["sh", "-c", PANE, self.pid_file, velmox],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=env)
        self.emulator_pid = self.process.pid
        self.pid = None
        self.window = None

    def drain(self, seconds=0.0):
        time.sleep(max(0.0, seconds))
        return self.process.poll() is None

    def demo_pid(self):
        return self.pid

    def wait_for_title(self, taken=()):
        """Waits for the demo and for a window of the emulator's class that is
        not in `taken` (another copy's)."""
        end = time.monotonic() + 20
        while self.pid is None or not self.window:
            if self.pid is None and os.path.exists(self.pid_file):
                with open(self.pid_file) as pid_file:
                    self.pid = int(pid_file.read())
                os.remove(self.pid_file)
            found = subprocess.run(["xdotool", "search", "--class", self.window_class],
                                   capture_output=True, text=True).stdout.split()
            found = [window for window in found if window not in taken]
            self.window = found[-1] if found else None
            if time.monotonic() > end:
                self.kill()
                sys.exit(f"the demo did not show in {self.display} within 20 seconds")
            time.sleep(0.1)
        time.sleep(3.0)  # the graphics query and the first picture

    def press_key(self, key="space"):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window, "key", key], check=True)

    def end(self):
        self.press_key("q")
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{self.pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.kill()

    def kill(self):
        self.process.kill()
        self.process.wait()


def window_size(window):
    """The width and height of an X window."""
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                           capture_output=True, text=True, check=True).stdout
    fields = dict(line.split("=", 1) for line in shell.split())
    return int(fields["WIDTH"]), int(fields["HEIGHT"])


def bytes_per_character(velmox, display):
    """What the demo writes per character inside the emulator: its bytes
    written over a short run of streaming, over the characters (ten a second)."""
    demo = EmulatedDemo(velmox, display)
    demo.wait_for_title()
    demo.press_key()
    demo.drain(1.0)  # the cleared screen
    written, started = written_bytes(demo.pid), time.monotonic()
    demo.drain(PRE_RUN_SECONDS)
    per_character = ((written_bytes(demo.pid) - written)
                     / ((time.monotonic() - started) * 10.0))
    demo.end()
    return per_character


# --- the run ---------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("display", choices=("terminal", "window") + tuple(EMULATORS))
    parser.add_argument("velmox", nargs="?",
                        default=os.path.join(HERE, "..", "build", "release", "velmox"))
    parser.add_argument("--seconds", type=float, default=30.0, help="length of each window")
    parser.add_argument("--repeat", type=int, default=3, help="windows of each kind")
    parser.add_argument("--characters", type=int, default=1000, help="characters to time")
    parser.add_argument("--steady-from", type=int, default=1000,
                        help="the character from which the steady windows measure")
    parser.add_argument("--server-pid", type=int, help="the X server, to show its CPU too")
    parser.add_argument("--screens", type=int, default=1,
                        help="the X screens of DISPLAY: each window of the demo takes one of "
                        "its own after the first, where the peers are, while there are any")
    parser.add_argument("--before", help="another build of the demo (the one before a change), "
                        "run and traced alike in the same windows")
    args = parser.parse_args()
    velmox = os.path.realpath(args.velmox)
    FREE_SCREENS.extend(range(1, args.screens))
    if args.before:
        args.before = os.path.realpath(args.before)

    work = tempfile.mkdtemp(prefix="velmox-idle-")
    trace_path = os.path.join(work, "writes")
    peers = start_peers(velmox)
    try:
        measure(args, velmox, peers, trace_path)
    finally:
        for peer in peers.values():
            peer.kill()
            peer.wait()
    os.rmdir(work)


def report(args, results):
    print(f"{args.display}: {args.repeat} windows of {args.seconds:.0f} s each, medians "
          f"(CPU as % of one core, wake-ups per second; all threads)")
    for state, runs in results.items():
        if not runs:
            continue
        names = list(runs[0])
        print(f"{'':12}" + "".join(f"{name:>22}" for name in names))
        cells = []
        for name in names:
            cpu = statistics.median(run[name][0] for run in runs)
            wakes = statistics.median(run[name][1] for run in runs)
            cells.append(f"{cpu:8.3f} % {wakes:7.1f}/s")
        print(f"{state:12}" + "".join(f"{cell:>22}" for cell in cells))
        # Ratios within each window, where the load of the machine weighs on
        # the demo and its peer alike; then their median.
        for name in [name for name in ("demo", "before") if name in names]:
            for peer in [peer for peer in names if peer.startswith("C 10/s")]:
                ratios = sorted(run[name][0] / max(run[peer][0], 1e-9) for run in runs)
                print(f"{'':12}{name} CPU / {peer}: {statistics.median(ratios):.2f}x "
                      f"(windows: {', '.join(f'{r:.2f}' for r in ratios)})")
            print(f"{'':12}{name} wake-ups {statistics.median(run[name][1] for run in runs):.1f}/s")


def measure(args, velmox, peers, trace_path):
    emulated = args.display in EMULATORS
    builds = {"demo": velmox}
    if args.before:
        builds["before"] = args.before
    traced = {}
    traced_from = {}
    if not emulated:
        for name, build in builds.items():
            traced[name] = Demo(build, args.display, trace_to=f"{trace_path}.{name}")
            traced[name].wait_for_title()
            traced[name].press_key()
            traced_from[name] = time.time()
    if args.display == "window":
        peers.update(start_window_peers(velmox, *window_size(traced["demo"].window)))
    if emulated:
        per_character = bytes_per_character(velmox, args.display)
        added, count = start_bytes_peer(velmox, per_character)
        peers.update(added)
        print(f"{args.display}: the demo wrote {per_character:.1f} bytes per character in "
              f"{PRE_RUN_SECONDS:.0f} s of streaming; C 10/s+bytes writes {count} a wake-up")

    # The steady copies: streaming from now on, measured once past --steady-from.
    steady = {}
    for name, build in builds.items():
        if emulated:
            steady[name] = EmulatedDemo(build, args.display)
            steady[name].wait_for_title([demo.window for demo in steady.values()
                                         if demo is not steady[name]])
        else:
            steady[name] = Demo(build, args.display)
            steady[name].wait_for_title()
    for demo in steady.values():
        demo.press_key()
    steady_from = time.monotonic()
    full_screen = {}  # the bytes written when the screen was full

    def drain_steady():
        for name, demo in steady.items():
            demo.drain()
            if name not in full_screen and time.monotonic() - steady_from >= 96.5:
                full_screen[name] = (written_bytes(demo.demo_pid()), time.monotonic())

    results = {"title": [], "streaming": [], "steady": []}
    for _ in range(args.repeat):
        demos = {}
        for name, build in builds.items():
            if emulated:
                demos[name] = EmulatedDemo(build, args.display)
                demos[name].wait_for_title([demo.window for demo in demos.values()
                                            if demo is not demos[name]] +
                                           [demo.window for demo in steady.values()])
            else:
                demos[name] = Demo(build, args.display)
                demos[name].wait_for_title()
        ended = [name for name, peer in peers.items() if peer.poll() is not None]
        if ended:
            sys.exit(f"peers ended before their windows: {', '.join(ended)}")
        pids = {name: demo.demo_pid() for name, demo in demos.items()}
        pids.update({name: peer.pid for name, peer in peers.items()})
        if args.server_pid:
            pids["X server"] = args.server_pid
        if emulated:
            pids.update({f"{name}'s terminal": demo.emulator_pid for name, demo in demos.items()})
        for state in ("title", "streaming"):
            if state == "streaming":
                for demo in demos.values():
                    demo.press_key()
                demos["demo"].drain(1.0)
            before, started = sample(pids), time.monotonic()
            while time.monotonic() - started < args.seconds:
                for demo in demos.values():
                    demo.drain(min(0.25, args.seconds - (time.monotonic() - started)))
                for copy in traced.values():
                    copy.drain()
                drain_steady()
            results[state].append(rates(before, sample(pids), time.monotonic() - started))
        for demo in demos.values():
            demo.end()

    # Past --steady-from characters, with a writer of the bytes the steady
    # copy wrote per character since the screen was full (on a terminal).
    while time.monotonic() - steady_from < args.steady_from / 10.0 + 1.0 or \
            len(full_screen) < len(steady):
        time.sleep(0.1)
        drain_steady()
        for copy in traced.values():
            copy.drain()
    steady_peers = {}
    if args.display != "window":
        written, since = full_screen["demo"]
        per_character = ((written_bytes(steady["demo"].demo_pid()) - written)
                         / ((time.monotonic() - since) * 10.0))
        steady_peers, count = start_bytes_peer(velmox, per_character, "C 10/s+steady bytes",
                                               keys=True)
        print(f"{args.display}: once the screen was full the demo wrote {per_character:.1f} "
              f"bytes per character; C 10/s+steady bytes writes {count} a wake-up")
    try:
        pids = {name: demo.demo_pid() for name, demo in steady.items()}
        pids.update({name: peer.pid for name, peer in peers.items()})
        pids.update({name: peer.pid for name, peer in steady_peers.items()})
        if args.server_pid:
            pids["X server"] = args.server_pid
        if emulated:
            pids.update({f"{name}'s terminal": demo.emulator_pid for name, demo in steady.items()})
        for demo in steady.values():
            demo.drain(1.0)
        first_window = time.monotonic()
        for _ in range(args.repeat):
            before, started = sample(pids), time.monotonic()
            while time.monotonic() - started < args.seconds:
                for demo in steady.values():
                    demo.drain(min(0.25, args.seconds - (time.monotonic() - started)))
                for copy in traced.values():
                    copy.drain()
            results["steady"].append(rates(before, sample(pids), time.monotonic() - started))
        print(f"{args.display}: the steady windows took characters "
              f"{round((first_window - steady_from) * 10.0)} to "
              f"{round((time.monotonic() - steady_from) * 10.0)}")
    finally:
        for peer in steady_peers.values():
            peer.kill()
            peer.wait()
        for demo in steady.values():
            demo.end()
    report(args, results)
    if not traced:
        return

    # The traced copies go on until they have shown enough characters.
    wanted_seconds = args.characters / 10.0 + 2.0
    while time.time() - max(traced_from.values()) < wanted_seconds:
        for copy in traced.values():
            copy.drain(0.25)
    for copy in traced.values():
        copy.end()
    for name in traced:
        print(f"--- traced copy of {name} ({builds[name]})")
        report_delays(args.display, f"{trace_path}.{name}", traced_from[name])


if __name__ == "__main__":
    main()
