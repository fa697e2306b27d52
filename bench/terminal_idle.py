#!/usr/bin/env python3
"""How much the terminal display costs while the demo streams.

Runs the built demo in a pseudo-terminal of 80 x 30 (no desktop, so the
terminal display is chosen), presses a key once the title shows, lets the
stream run, then presses a key to end it. Reports the CPU time of the demo
(in all and while streaming), the characters shown, the bytes written to the
terminal per character, and how long after the start of each tenth of a
second its character was written (median and worst).

Usage: bench/terminal_idle.py [path/to/velmox] [--seconds N]
Only the Python standard library is used.
"""

import argparse
import fcntl
import os
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[@-~]")
TITLE = b"V E L M O"


def process_cpu_seconds(pid):
    """User plus system time of a running process, from /proc."""
    with open(f"/proc/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def glyphs_in(chunk):
    """The characters drawn by a piece of output: glyphs other than blanks."""
    text = SEQUENCE.sub(b"", chunk).decode("utf-8", errors="replace")
    return sum(1 for c in text if c not in " \r\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("velmox", nargs="?",
                        default=os.path.join(here, "..", "build", "release", "velmox"))
    parser.add_argument("--seconds", type=float, default=10.0, help="how long to stream")
    args = parser.parse_args()

    controller, terminal = os.openpty()
    fcntl.ioctl(controller, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM")}
    env["TERM"] = "xterm-256color"

    def become_session_leader():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([args.velmox], stdin=terminal, stdout=terminal, stderr=terminal,
                             env=env, preexec_fn=become_session_leader, close_fds=True)
    os.close(terminal)

    seen = b""
    streamed = 0
    stream_bytes = 0
    delays = []
    started = None
    stream_cpu_start = 0.0

    def read_for(seconds, on_chunk):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([controller], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                continue
            try:
                chunk = os.read(controller, 65536)
            except OSError:
                return False
            if not chunk:
                return False
            if on_chunk(chunk, time.time()):
                return True
        return False

    def until_title(chunk, _):
        nonlocal seen
        seen += chunk
        return TITLE in seen

    if not read_for(15.0, until_title):
        child.kill()
        sys.exit("the title did not show within 15 seconds")

    os.write(controller, b" ")
    started = time.monotonic()
    stream_cpu_start = process_cpu_seconds(child.pid)

    def while_streaming(chunk, wall):
        nonlocal streamed, stream_bytes
        stream_bytes += len(chunk)
        count = glyphs_in(chunk)
        if count:
            streamed += count
            # The demo shows a character at each tenth of a second of the clock.
            delays.append((wall % 0.1) * 1000.0)
        return False

    read_for(args.seconds, while_streaming)
    elapsed = time.monotonic() - started
    stream_cpu = process_cpu_seconds(child.pid) - stream_cpu_start

    os.write(controller, b"q")
    deadline = time.monotonic() + 5
    pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    while pid == 0 and time.monotonic() < deadline:
        read_for(0.05, lambda chunk, wall: False)
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    if pid == 0:
        child.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    os.close(controller)

    print(f"streamed for           {elapsed:.2f} s")
    print(f"CPU while streaming    {stream_cpu:.3f} s ({100.0 * stream_cpu / elapsed:.2f} %)")
    print(f"CPU in all             {usage.ru_utime + usage.ru_stime:.3f} s "
          f"(user {usage.ru_utime:.3f}, system {usage.ru_stime:.3f})")
    print(f"characters shown       {streamed}")
    if streamed:
        print(f"bytes per character    {stream_bytes / streamed:.1f}")
    if delays:
        print(f"delay after the tenth  median {statistics.median(delays):.2f} ms, "
              f"worst {max(delays):.2f} ms")
    print(f"exit status            {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
