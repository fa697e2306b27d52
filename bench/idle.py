#!/usr/bin/env python3
"""What the demo costs while it waits, and how late its characters come.

Runs the built demo on a pseudo-terminal of 80 x 30, either on that terminal
(`terminal`: no desktop in its environment) or in a window on the desktop that
DISPLAY names (`window`: see window_idle.sh, which starts a private Xvfb).
Two copies run side by side:

- a measured one: for each repetition, CPU time (all threads, from
  /proc/PID/task/*/schedstat) and wake-ups (voluntary context switches, from
  /proc/PID/task/*/status) over a window at the title, then over a window
  while it streams; a key then ends it and the next repetition starts a new
  one. In the same windows the same figures of three peers: a five-line busy
  loop that paces itself on the clock as the demo's own wait does
  (busy_loop.py); the idle floor, `sleep`; and the floor of a process that
  wakes a hundred times a second, as the demo does while it streams
  (hundredth_sleeper.py).
- a traced one (perf record on the kernel's write trace points, which never
  stop the demo): streams at least --characters characters.
  Each character's delay is the time of the demo's write that shows it,
  measured from the start of its tenth of a second, both the true tenth and
  the tenth as the demo's own clock arithmetic sees it (the count of tenths
  changes one hundredth late at 345,598 of the 864,000 tenths of a day).
  Reports median, p99 and worst, tenths that got no character (a stall of
  more than a tenth), and on the terminal the bytes written per character,
  scrolls included.

Usage: bench/idle.py terminal|window [velmox] [--seconds 30] [--repeat 3]
                                            [--characters 1000]
Needs perf (run as root); the window needs xdotool. Only the Python standard library.
"""

import argparse
import fcntl
import math
import os
import re
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = b"V E L M O"


# --- measuring a process from /proc -----------------------------------------------------------

def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def cpu_seconds(pid):
    """Time on a CPU of all threads of `pid`, in seconds (nanosecond counts)."""
    total = 0
    for task in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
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
        except FileNotFoundError:
            pass
    return total


def sample(pids):
    return {name: (cpu_seconds(pid), wake_ups(pid)) for name, pid in pids.items()}


def rates(before, after, seconds):
    return {name: (100.0 * (after[name][0] - before[name][0]) / seconds,
                   (after[name][1] - before[name][1]) / seconds) for name in before}


# --- running the demo ------------------------------------------------------------------------

class Demo:
    """The demo on a pseudo-terminal of its own, optionally under strace."""

    def __init__(self, velmox, display, trace_to=None):
        self.display = display
        self.controller, terminal = os.openpty()
        fcntl.ioctl(self.controller, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "COLORTERM")}
        env["TERM"] = "xterm-256color"
        if display == "terminal":
            env.pop("DISPLAY", None)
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
            found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^velmox$"],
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
        os.close(self.controller)

    def kill(self):
        self.process.kill()
        self.process.wait()


def start_peers():
    busy = subprocess.Popen([sys.executable, os.path.join(HERE, "busy_loop.py")])
    sleeper = subprocess.Popen(["sleep", "100000"])
    ticker = subprocess.Popen([sys.executable, os.path.join(HERE, "hundredth_sleeper.py")])
    return [busy, sleeper, ticker]


# --- delays from the traced writes -----------------------------------------------------------

EVENT = re.compile(r"^\s*\S+\s+\d+\s+(\d+\.\d+):\s+syscalls:sys_(enter|exit)_(\w+):\s*(\S*)")


def read_writes(path, after):
    """(time, bytes) of each write of the demo after `after`, on the wall clock."""
    wall_minus_monotonic = time.time() - time.clock_gettime(time.CLOCK_MONOTONIC)
    script = subprocess.run(["perf", "script", "-i", path, "-F", "comm,pid,time,event,trace",
                             "--ns"], capture_output=True, text=True, check=True).stdout
    writes = []
    for line in script.splitlines():
        match = EVENT.match(line)
        if not match:
            continue
        stamp = float(match.group(1)) + wall_minus_monotonic
        if match.group(2) == "enter":
            if stamp > after:
                writes.append([stamp, 0])
        elif writes and match.group(3) == "write":
            written = int(match.group(4), 16 if match.group(4).startswith("0x") else 10)
            writes[-1][1] = max(written, 0)
    return writes


def seen_tenth(hundredths):
    """The count of tenths as the demo's arithmetic makes it from a clock reading."""
    seconds = struct.unpack("f", struct.pack("f", hundredths / 100.0))[0]
    return math.floor(seconds * 10.0)


def seen_tenth_start(hundredths):
    """The first hundredth of the tenth (as the demo sees it) that holds `hundredths`."""
    tenth = seen_tenth(hundredths)
    start = hundredths
    while start > 0 and seen_tenth(start - 1) == tenth:
        start -= 1
    return start


def delays(writes):
    """Per character: delays (ms) from the true and the seen tenth; tenths missed; bytes."""
    offset = time.localtime().tm_gmtoff
    by_tenth = {}
    for stamp, written in writes:
        local = (stamp + offset) % 86400.0
        hundredths = int(local * 100.0)
        key = (int(stamp + offset) // 86400, seen_tenth(hundredths))
        first, total = by_tenth.get(key, (None, 0))
        if first is None:
            first = (local, hundredths)
        by_tenth[key] = (first, total + written)
    # The first frame after the key is the cleared screen, the last the screen given back.
    keys = sorted(by_tenth)[1:-1]
    true, seen, sizes = [], [], []
    for key in keys:
        (local, hundredths), total = by_tenth[key]
        true.append((local - math.floor(local * 10.0) / 10.0) * 1000.0)
        seen.append((local - seen_tenth_start(hundredths) / 100.0) * 1000.0)
        sizes.append(total)
    missed = 0
    for previous, current in zip(keys, keys[1:]):
        if current[0] == previous[0]:
            missed += max(0, current[1] - previous[1] - 1)
    return true, seen, missed, sizes


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(share * len(ordered))) - 1)]


# --- the run ---------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("display", choices=("terminal", "window"))
    parser.add_argument("velmox", nargs="?",
                        default=os.path.join(HERE, "..", "build", "release", "velmox"))
    parser.add_argument("--seconds", type=float, default=30.0, help="length of each window")
    parser.add_argument("--repeat", type=int, default=3, help="windows of each kind")
    parser.add_argument("--characters", type=int, default=1000, help="characters to time")
    parser.add_argument("--server-pid", type=int, help="the X server, to show its CPU too")
    args = parser.parse_args()
    velmox = os.path.realpath(args.velmox)

    work = tempfile.mkdtemp(prefix="velmox-idle-")
    trace_path = os.path.join(work, "writes")
    peers = start_peers()
    try:
        measure(args, velmox, peers, trace_path)
    finally:
        for peer in peers:
            peer.kill()
            peer.wait()
    os.rmdir(work)


def measure(args, velmox, peers, trace_path):
    traced = Demo(velmox, args.display, trace_to=trace_path)
    traced.wait_for_title()
    traced.press_key()
    traced_from = time.time()

    results = {"title": [], "streaming": []}
    for _ in range(args.repeat):
        demo = Demo(velmox, args.display)
        demo.wait_for_title()
        pids = {"demo": demo.demo_pid(), "busy loop": peers[0].pid, "sleep": peers[1].pid,
                "100 Hz sleeper": peers[2].pid}
        if args.server_pid:
            pids["X server"] = args.server_pid
        for state in ("title", "streaming"):
            if state == "streaming":
                demo.press_key()
                demo.drain(1.0)
            before, started = sample(pids), time.monotonic()
            while time.monotonic() - started < args.seconds:
                demo.drain(min(0.5, args.seconds - (time.monotonic() - started)))
                traced.drain()
            results[state].append(rates(before, sample(pids), time.monotonic() - started))
        demo.end()

    # The traced copy goes on until it has shown enough characters.
    wanted_seconds = args.characters / 10.0 + 2.0
    while time.time() - traced_from < wanted_seconds:
        traced.drain(0.5)
    traced.end()

    print(f"{args.display}: {args.repeat} windows of {args.seconds:.0f} s each, medians "
          f"(CPU as % of one core, wake-ups per second)")
    names = list(results["title"][0])
    print(f"{'':12}" + "".join(f"{name:>22}" for name in names))
    for state, runs in results.items():
        cells = []
        for name in names:
            cpu = statistics.median(run[name][0] for run in runs)
            wakes = statistics.median(run[name][1] for run in runs)
            cells.append(f"{cpu:8.3f} % {wakes:7.1f}/s")
        print(f"{state:12}" + "".join(f"{cell:>22}" for cell in cells))
        demo_cpu = statistics.median(run["demo"][0] for run in runs)
        busy_cpu = statistics.median(run["busy loop"][0] for run in runs)
        if demo_cpu > 0:
            print(f"{'':12}the busy loop uses {busy_cpu / demo_cpu:,.0f} times the demo's CPU")

    true, seen, missed, sizes = delays(read_writes(trace_path, traced_from))
    print(f"characters timed        {len(true)} (traced copy; tenths without one: {missed})")
    if true:
        for label, values in (("after the true tenth", true), ("after the seen tenth", seen)):
            print(f"delay {label}  median {statistics.median(values):.2f} ms, "
                  f"p99 {percentile(values, 0.99):.2f} ms, worst {max(values):.2f} ms")
        if args.display == "terminal":
            print(f"bytes per character     {sum(sizes) / len(sizes):.1f} "
                  f"(most {max(sizes)}, scrolls included)")
    os.remove(trace_path)


if __name__ == "__main__":
    main()
