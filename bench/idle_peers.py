"""The peers that bench/idle.py runs in the same windows as the demo.

Every display: a five-line busy loop that paces itself on the clock as the
demo's own wait does (busy_loop.py); the idle floor, `sleep`; and a bare C
program (periodic_waker.c, built with the benchmarks) that wakes 100 or 10
times a second and does nothing else, and a copy that also writes 12 bytes,
a character in a colour, to a terminal of its own at each wake-up.

The displays that draw more than a character's dozen bytes have peers of
their own that do the display's share of a character besides the wake-up:
- the window: x_waker.c on the same desktop, in a window of the demo's size,
  putting one cell of it from shared memory and flushing at each of its 10
  wake-ups a second ("C 10/s+X"), and a copy that only wakes alike on its X
  connection ("C 10/s X wait"), and one that draws alike and also scrolls
  as a full screen does, every 40th wake-up ("C 10/s+X scroll");
- the terminals that show the picture (sixel, kitty): periodic_waker writing
  at each wake-up as many bytes as the demo writes per character there
  ("C 10/s+bytes");
- once the screen is full, on every terminal, periodic_waker writing as many
  bytes as the demo writes per character then, scrolls included, and
  sleeping in a poll of its terminal, where keys would come, as the demo
  sleeps in one of its keyboard ("C 10/s+steady bytes").
The terminals of the writing peers are read here, as an emulator reads the
demo's, and are set as the demo sets its own (see quieten).
"""

import os
import subprocess
import sys
import termios
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
# periodic_waker's bound on the bytes of one wake-up.
MOST_BYTES = 65536


def built(velmox, name):
    """The benchmark program `name`, built beside the demo."""
    path = os.path.join(os.path.dirname(velmox), "bench", name)
    if not os.access(path, os.X_OK):
        sys.exit(f"{path} is not built (cmake --build --preset release)")
    return path


def quieten(terminal):
    """The modes the demo's terminal display sets: no echo, no line editing,
    no key that stops the program or holds its output. Output is processed
    as on any terminal (the demo leaves that as it finds it)."""
    modes = termios.tcgetattr(terminal)
    modes[0] &= ~termios.IXON
    modes[3] &= ~(termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN)
    termios.tcsetattr(terminal, termios.TCSANOW, modes)


def start_terminal_writer(command):
    """`command` writing to a pseudo-terminal of its own (its standard input
    and output), read by a thread."""
    controller, terminal = os.openpty()
    quieten(terminal)
    writer = subprocess.Popen(command, stdin=terminal, stdout=terminal)
    os.close(terminal)

    def read_all():
        try:
            while os.read(controller, MOST_BYTES):
                pass
        except OSError:
            pass
        os.close(controller)

    threading.Thread(target=read_all, daemon=True).start()
    return writer


def start_peers(velmox):
    """The peers of every display."""
    waker = built(velmox, "periodic_waker")
    return {
        "busy loop": subprocess.Popen([sys.executable, os.path.join(HERE, "busy_loop.py")]),
        "sleep": subprocess.Popen(["sleep", "100000"]),
        "C 100/s": subprocess.Popen([waker, "100"]),
        "C 10/s": subprocess.Popen([waker, "10"]),
        "C 10/s abs": subprocess.Popen([waker, "absolute", "10"]),
        "C 10/s+write": start_terminal_writer([waker, "10", "12"]),
    }


def start_window_peers(velmox, width, height):
    """The window's peers, on the desktop that DISPLAY names, in windows of
    `width` x `height`."""
    waker = built(velmox, "x_waker")
    size = [str(width), str(height)]
    return {
        "C 10/s+X": subprocess.Popen([waker, "10", "draw"] + size),
        "C 10/s+X scroll": subprocess.Popen([waker, "10", "scroll"] + size),
        "C 10/s X wait": subprocess.Popen([waker, "10", "wait"] + size),
    }


def start_bytes_peer(velmox, per_character, name="C 10/s+bytes", keys=False):
    """The terminals' peer: `per_character` bytes at each of 10 wake-ups a
    second (within periodic_waker's bound); with `keys` sleeping in a poll of
    its terminal, where keys would come, as the demo does."""
    count = max(1, min(MOST_BYTES, round(per_character)))
    mode = ["keys"] if keys else []
    return {name: start_terminal_writer([built(velmox, "periodic_waker")] + mode +
                                        ["10", str(count)])}, count


def written_bytes(pid):
    """All the bytes `pid` has written so far (/proc/PID/io, wchar)."""
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    sys.exit(f"/proc/{pid}/io has no wchar")
