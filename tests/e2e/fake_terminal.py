#!/usr/bin/env python3
"""A terminal that misbehaves as a case needs: velmox runs on a pseudo-terminal
whose far end this script holds, as its controlling terminal, with standard
input on it and standard output on it or on a pipe that this script reads.
For every case the terminal's settings (tcgetattr, as `stty -g` shows them)
are the same before and after, and the modes that the output set (alternate
screen, cursor shown) are back as they were. Prints `ok [case]` or
`FAIL [case]: why` per case and exits 1 when any failed.

Usage: fake_terminal.py path/to/velmox [case...]; without cases, all of them.
"""

import errno
import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import time

ROWS, COLUMNS = 30, 80
CURSOR_HIDDEN = b"\x1b[?25l"


class Run:
    """One run of velmox on a fresh pseudo-terminal."""

    def __init__(self, velmox, stdout_pipe=False):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.slave_name = os.ttyname(slave)
        # A description of the slave of this script's own, so that its flags
        # are not the program's.
        self.slave = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        os.close(slave)
        self.settings_before = termios.tcgetattr(self.slave)
        self.screen = b""
        self.out = b""
        self.stderr_read, stderr_write = os.pipe()
        if stdout_pipe:
            self.out_read, self.out_write = os.pipe()
            fcntl.fcntl(self.out_read, fcntl.F_SETFL, os.O_NONBLOCK)
        else:
            self.out_read = self.out_write = None
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY", "COLORTERM")}
        environment["TERM"] = "xterm-256color"
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                tty = os.open(self.slave_name, os.O_RDWR)  # becomes the controlling terminal
                os.dup2(tty, 0)
                os.dup2(self.out_write if stdout_pipe else tty, 1)
                os.dup2(stderr_write, 2)
                os.execve(velmox, [velmox], environment)
            finally:
                os._exit(127)
        os.close(stderr_write)
        if stdout_pipe:
            # A writable end stays here, to fill the pipe with.
            fcntl.fcntl(self.out_write, fcntl.F_SETFL, os.O_NONBLOCK)
        self.status = None

    def read_screen(self, seconds):
        """Reads what the program draws for `seconds`."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.screen += os.read(self.master, 65536)
                except OSError:
                    return

    def read_out(self):
        """Reads what is in the standard output pipe now."""
        while True:
            try:
                data = os.read(self.out_read, 65536)
            except BlockingIOError:
                return
            if not data:
                return
            self.out += data

    def wait_for_picture(self):
        """Reads until the picture is on and the program has gone quiet."""
        end = time.monotonic() + 10
        while CURSOR_HIDDEN not in self.screen and time.monotonic() < end:
            self.read_screen(0.05)
        self.read_screen(0.4)
        return CURSOR_HIDDEN in self.screen

    def type(self, data):
        os.write(self.master, data)

    def fill_terminal(self):
        """Fills the terminal's output queue, as a terminal that stops
        reading: until it has taken nothing for a fifth of a second."""
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < 0.2:
            try:
                os.write(self.slave, b"x" * 256)
                quiet_since = time.monotonic()
            except BlockingIOError:
                time.sleep(0.01)

    def fill_stdout(self):
        """Fills the standard output pipe with zero bytes, which velmox never writes."""
        while True:
            try:
                os.write(self.out_write, b"\0" * 4096)
            except BlockingIOError:
                return

    def ended_within(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = (128 + os.WTERMSIG(status) if os.WIFSIGNALED(status)
                               else os.WEXITSTATUS(status))
                return True
            time.sleep(0.005)
        return False

    def end(self):
        """Ends a run that is still going, and everything of this run."""
        if self.status is None and not self.ended_within(0):
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        for fd in (self.master, self.slave, self.stderr_read, self.out_read, self.out_write):
            if fd is not None:
                os.close(fd)

    def stderr(self):
        fcntl.fcntl(self.stderr_read, fcntl.F_SETFL, os.O_NONBLOCK)
        try:
            return os.read(self.stderr_read, 65536).decode(errors="replace")
        except BlockingIOError:
            return ""

    def given_back(self):
        """Why the terminal is not as it was found, or None."""
        self.read_screen(0.2)
        settings = termios.tcgetattr(self.slave)
        if settings != self.settings_before:
            return "terminal settings changed: %s -> %s" % (self.settings_before, settings)
        modes = {}
        for numbers, state in re.findall(rb"\x1b\[\?([0-9;]+)([hl])", self.screen):
            for number in numbers.split(b";"):
                modes[int(number)] = state
        if modes.get(1049, b"l") != b"l":
            return "left on the alternate screen"
        if modes.get(25, b"h") != b"h":
            return "left with the cursor hidden"
        return None


def reference_output(velmox):
    """What velmox writes to standard output: the title, a key, about two
    seconds of the stream, a key."""
    run = Run(velmox, stdout_pipe=True)
    try:
        run.wait_for_picture()
        run.type(b" ")
        for _ in range(20):
            run.read_screen(0.1)
            run.read_out()
        run.type(b"q")
        run.ended_within(5)
        run.read_out()
        return run.out
    finally:
        run.end()


def title_of(reference):
    return reference[: reference.rindex(b"\r\n") + 2] if b"\r\n" in reference else reference


def case_stalled_terminal_signal(velmox, _reference):
    """The terminal stops reading with the picture on: SIGTERM still ends the
    run within a second, by SIGTERM, with the terminal given back."""
    run = Run(velmox)
    try:
        if not run.wait_for_picture():
            return "no picture"
        run.fill_terminal()
        os.kill(run.pid, signal.SIGTERM)
        if not run.ended_within(1):
            return "SIGTERM did not end the run within 1 s"
        if run.status != 128 + signal.SIGTERM:
            return "exit status %d, not %d" % (run.status, 128 + signal.SIGTERM)
        return run.given_back()
    finally:
        run.end()


def stuck_stdout_ends(run, reference, key):
    """Types `key` while the write to the pipe waits: the run ends with status
    1, one line on standard error, every byte written before in order."""
    run.type(key)
    if not run.ended_within(3):
        return "the key did not end the run while standard output was stuck"
    if run.status != 1:
        return "exit status %d, not 1" % run.status
    lines = run.stderr().splitlines()
    if len(lines) != 1 or "standard output" not in lines[0]:
        return "not one line about standard output on standard error: %r" % lines
    run.read_out()
    written = run.out.replace(b"\0", b"")
    if not reference.startswith(written):
        return "what was written is not what the run writes: %r" % written[-80:]
    return run.given_back()


def case_stuck_stdout_ctrl_c(velmox, reference):
    """Standard output stuck at the title: Ctrl+C ends the run."""
    run = Run(velmox, stdout_pipe=True)
    try:
        run.fill_stdout()
        if not run.wait_for_picture():
            return "no picture"
        return stuck_stdout_ends(run, reference, b"\x03")
    finally:
        run.end()


def case_stuck_stdout_last_key(velmox, reference):
    """Standard output stuck in the stream: the key that ends it ends the run."""
    run = Run(velmox, stdout_pipe=True)
    try:
        if not run.wait_for_picture():
            return "no picture"
        title = title_of(reference)
        end = time.monotonic() + 5
        while len(run.out) < len(title) and time.monotonic() < end:
            run.read_screen(0.05)
            run.read_out()
        run.type(b" ")
        while len(run.out) < len(title) + 3 and time.monotonic() < end + 5:
            run.read_screen(0.05)
            run.read_out()
        if len(run.out) < len(title) + 3:
            return "the stream did not start"
        run.fill_stdout()
        run.read_screen(0.3)
        return stuck_stdout_ends(run, reference, b"q")
    finally:
        run.end()


def case_stuck_stdout_held_key(velmox, reference):
    """Standard output stuck at the title: a key typed meanwhile is held for
    the title, whose wait takes it once the reader goes on."""
    run = Run(velmox, stdout_pipe=True)
    try:
        run.fill_stdout()
        if not run.wait_for_picture():
            return "no picture"
        run.type(b" ")
        run.read_screen(0.5)
        if run.ended_within(0):
            return "the key ended the run (status %d)" % run.status
        title = title_of(reference)
        end = time.monotonic() + 5
        while len(run.out.replace(b"\0", b"")) <= len(title) and time.monotonic() < end:
            run.read_screen(0.05)
            run.read_out()
        if len(run.out.replace(b"\0", b"")) <= len(title):
            return "the key typed while standard output waited was lost"
        run.type(b"q")
        while not run.ended_within(0.05) and time.monotonic() < end + 5:
            run.read_out()
        if run.status != 0:
            return "exit status %s, not 0" % run.status
        run.read_out()
        if not reference.startswith(run.out.replace(b"\0", b"")):
            return "what was written is not what the run writes"
        return run.given_back()
    finally:
        run.end()


def case_ctrl_c_after_last_key(velmox, _reference):
    """Ctrl+C typed right after the key that ends the run, a few milliseconds
    after it or the moment the terminal's settings come back, is discarded
    like the other keys: the run ends with status 0."""
    for delay_ms in (0, 1, 2, 3, 4, 5, 6, 8, 10, 15, "settings"):
        run = Run(velmox)
        try:
            if not run.wait_for_picture():
                return "no picture"
            run.type(b" ")
            run.read_screen(0.3)
            run.type(b"q")
            if delay_ms == "settings":
                end = time.monotonic() + 3
                while not termios.tcgetattr(run.slave)[3] & termios.ISIG:
                    run.read_screen(0)
                    if time.monotonic() > end:
                        return "the settings did not come back"
            else:
                run.read_screen(delay_ms / 1000)
            run.type(b"\x03")
            if not run.ended_within(3):
                return "the run did not end"
            if run.status != 0:
                when = ("the moment the settings came back" if delay_ms == "settings"
                        else "%d ms after the last key" % delay_ms)
                return "Ctrl+C %s: exit status %d" % (when, run.status)
            if (why := run.given_back()) is not None:
                return why
        finally:
            run.end()
    return None


CASES = {
    "stalled-terminal-signal": case_stalled_terminal_signal,
    "stuck-stdout-ctrl-c": case_stuck_stdout_ctrl_c,
    "stuck-stdout-last-key": case_stuck_stdout_last_key,
    "stuck-stdout-held-key": case_stuck_stdout_held_key,
    "ctrl-c-after-last-key": case_ctrl_c_after_last_key,
}


def main():
    velmox = os.path.realpath(sys.argv[1])
    names = sys.argv[2:] or list(CASES)
    reference = reference_output(velmox)
    failures = 0
    if not reference.count(b"\r\n") >= 9:
        print("FAIL [reference]: the reference run wrote no title: %r" % reference[:200])
        return 1
    for name in names:
        why = CASES[name](velmox, reference)
        if why is None:
            print("ok [%s]" % name)
        else:
            print("FAIL [%s]: %s" % (name, why))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
