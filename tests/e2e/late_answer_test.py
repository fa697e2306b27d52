#!/usr/bin/env python3
"""A terminal that answers the graphics query late, on a slow link: nothing
within the query's bound, then the device attributes in two pieces with a
pause longer than the Esc timeout between them, or cut right after ESC, ESC [
or ESC _. None of it is a key: the run does not end by itself, the keys typed
after it act as keys, and the terminal is given back as it was found.

And a terminal that starts an answer and never ends it, with a person typing
a key every 0.2 or 0.4 s from 0.3 s after the question: the held answer takes
none of the keys, so the run takes exactly two keys to end (one ends the
title's wait, the next the stream). Played on a pseudo-terminal by
fake_terminal.py.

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


def wait_for_question(run):
    end = time.monotonic() + 10
    while QUERY_END not in run.screen and time.monotonic() < end:
        run.read_screen(0.002)
    return QUERY_END in run.screen


def typing_through(velmox, answer, every, keys=(b"c", b"q")):
    """`answer` at once, never finished, then `keys` every `every` seconds
    from 0.3 s after the question."""
    run = Run(velmox)
    try:
        if not wait_for_question(run):
            return "the terminal was not asked"
        asked = time.monotonic()
        run.type(answer)
        for number, key in enumerate(keys):
            run.read_screen(max(0.0, asked + 0.3 + every * number - time.monotonic()))
            if run.ended_within(0):
                return "the run ended after %d key(s)" % number
            run.type(key)
        if not run.ended_within(3):
            return "%d keys did not end the run" % len(keys)
        if run.status != 0:
            return "exit status %d, not 0" % run.status
        return run.given_back()
    finally:
        run.end()


PIECES = {
    "late-answer-cut-after-esc": [(200, b"\x1b"), (250, b"[?62;4;22c")],
    "late-answer-cut-after-csi": [(200, b"\x1b["), (250, b"?62;4;22c")],
    "late-answer-cut-after-apc": [(200, b"\x1b_"), (250, b"Gi=31;OK\x1b\\")],
    "late-answer-cut-three-times": [(200, b"\x1b"), (250, b"["), (300, b"?62;"), (350, b"4c")],
    "late-answer-in-two-pieces": [(200, b"\x1b[?62;"), (250, b"4;22c")],
    "late-answer-cut-by-35-ms": [(200, b"\x1b[?62;"), (235, b"4;22c")],
    "late-window-report-in-pieces": [(150, b"\x1b[6;2"), (200, b"0;10t\x1b[?62"), (260, b";4c")],
}

# Answers begun and never finished.
HELD_ANSWERS = {
    "kitty-answer-held": b"\x1b_Gi=31;AAAA",
    "attributes-held": b"\x1b[?62;",
}


if __name__ == "__main__":
    # The cases run and report as fake_terminal.py's own do.
    fake_terminal.CASES = {
        name: (lambda velmox, _reference, pieces=pieces: late_answer(velmox, pieces))
        for name, pieces in PIECES.items()
    }
    for name, answer in HELD_ANSWERS.items():
        for every in (0.2, 0.4):
            fake_terminal.CASES["%s-typing-every-%.1f-s" % (name, every)] = (
                lambda velmox, _reference, answer=answer, every=every:
                typing_through(velmox, answer, every))
    sys.exit(fake_terminal.main())
