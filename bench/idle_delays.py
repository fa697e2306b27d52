"""How late the demo's characters come, from a trace of its writes (bench/idle.py).

Each character's delay is the time of the demo's write that shows it,
measured from the start of its tenth of a second: both the true tenth and the
tenth as the demo's own clock arithmetic sees it (the count of tenths changes
one hundredth late at 345,598 of the 864,000 tenths of a day). The tenths
with no write are each named by the character of the fixed stream that came
then: a character that draws nothing (code 32 or 255, or colour 0) needs no
write; any other is a stall.
"""

import math
import os
import re
import statistics
import struct
import subprocess
import time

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


def sequence(count):
    """The first `count` characters of the stream as (colour, code): the demo's
    fixed generator (24 bits: x * FD43FDh + C39EC3h from 050000h), each pick
    floor(r * 299), colours rejected above 255, codes outside 32 to 255."""
    state = 0x050000

    def pick():
        nonlocal state
        state = (state * 0xFD43FD + 0xC39EC3) & 0xFFFFFF
        return math.floor(state / 16777216.0 * 299.0)

    characters = []
    for _ in range(count):
        colour = pick()
        while colour > 255:
            colour = pick()
        code = pick()
        while code > 255 or code < 32:
            code = pick()
        characters.append((colour, code))
    return characters


def draws_nothing(character):
    """A blank glyph (32, 255) or colour 0 on the black of a new cell changes no pixel."""
    colour, code = character
    return code in (32, 255) or colour == 0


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
    # A tenth with no write between two that have one: the stream's index of
    # the character that came then (the first character came at keys[0]).
    missed = []
    index = 0
    for previous, current in zip(keys, keys[1:]):
        gap = current[1] - previous[1] if current[0] == previous[0] else 1
        missed.extend(range(index + 1, index + gap))
        index += max(gap, 1)
    return true, seen, missed, sizes


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(share * len(ordered))) - 1)]


def report_delays(display, trace_path, traced_from):
    true, seen, missed, sizes = delays(read_writes(trace_path, traced_from))
    print(f"characters timed        {len(true)} (traced copy; tenths without a write: {len(missed)})")
    characters = sequence(len(true) + len(missed) + 2)
    # The first character comes in the tenth after the cleared screen's; in
    # the window, writes to the X server for the key's own events may come a
    # tenth or two before that. The stream is lined up at the shift of at
    # most three tenths under which the most of the gaps fall on characters
    # that draw nothing; with a dozen gaps no wrong shift can explain them all.
    shift = max((0, -1, 1, -2, 2, -3, 3),
                key=lambda s: sum(draws_nothing(characters[max(i + s, 0)]) for i in missed))
    missed = [max(i + shift, 0) for i in missed]
    count = len(true) + len(missed)
    blank = [i for i in range(count) if draws_nothing(characters[i])]
    explained = [i for i in missed if draws_nothing(characters[i])]
    print(f"tenths without a write  {len(missed)}, of which {len(explained)} hold a character "
          f"that draws nothing (code 32 or 255, or colour 0); the {count} characters had "
          f"{len(blank)} such (stream lined up at a shift of {shift})")
    for i in missed:
        colour, code = characters[i]
        kind = "draws nothing" if draws_nothing(characters[i]) else "DRAWS: a stall"
        print(f"  character {i}: code {code}, colour {colour} ({kind})")
    if true:
        for label, values in (("after the true tenth", true), ("after the seen tenth", seen)):
            print(f"delay {label}  median {statistics.median(values):.2f} ms, "
                  f"p99 {percentile(values, 0.99):.2f} ms, worst {max(values):.2f} ms")
        if display == "terminal":
            print(f"bytes per character     {sum(sizes) / len(sizes):.1f} "
                  f"(most {max(sizes)}, scrolls included)")
    os.remove(trace_path)

