#!/usr/bin/env python3
"""A terminal that answers the graphics query late, on a slow link: nothing
within the query's bound, then the device attributes in two pieces with a
pause longer than the Esc timeout between them. None of it is a key: the run
does not end by itself, the keys typed after it act as keys, and the terminal
is given back as it was found. Played on a pseudo-terminal by fake_terminal.py.

Usage: late_answer_test.py path/to/velmox [case...]. Prints `ok [case]` or
`FAIL [case]: why` per case and exits 1 when any failed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_terminal  # noqa: E402
from fake_terminal import Run  # noqa: E402

QUERY_END = b"\x1b[c"
# The give-back at the end of a run.
LEFT_ALTERNATE_SCREEN = b"\x1b[?1049l"


def late_answer(velmox, pieces):
    """`pieces`: (milliseconds after the query, bytes) to answer with."""
    run = Run(velmox)
    try:
        end = time.monotonic() + 10
        while QUERY_END not in run.screen and time.monotonic() < end:
            run.read_screen(0.002)
        if QUERY_END not in run.screen:
            return "the terminal was not asked"
        asked = time.monotonic()
        for at_ms, data in pieces:
            run.read_screen(max(0.0, asked + at_ms / 1000 - time.monotonic()))
            run.type(data)
        run.read_screen(1.5)
        if run.ended_within(0) or LEFT_ALTERNATE_SCREEN in run.screen:
            return "the late answer ended the run by itself"
        run.type(b" ")
        run.read_screen(0.5)
        if run.ended_within(0) or LEFT_ALTERNATE_SCREEN in run.screen:
            return "the first key ended the run"
        run.type(b"q")
        if not run.ended_within(3):
            return "the key after the stream did not end the run"
        if run.status != 0:
            return "exit status %d, not 0" % run.status
        return run.given_back()
    finally:
        run.end()


PIECES = {
    "late-answer-in-two-pieces": [(200, b"\x1b[?62;"), (250, b"4;22c")],
    "late-answer-cut-by-35-ms": [(200, b"\x1b[?62;"), (235, b"4;22c")],
    "late-window-report-in-pieces": [(150, b"\x1b[6;2"), (200, b"0;10t\x1b[?62"), (260, b";4c")],
}


if __name__ == "__main__":
    # The cases run and report as fake_terminal.py's own do.
    fake_terminal.CASES = {
        name: (lambda velmox, _reference, pieces=pieces: late_answer(velmox, pieces))
        for name, pieces in PIECES.items()
    }
    sys.exit(fake_terminal.main())
