#!/usr/bin/env python3
"""How much CPU the whole browser spends on the web page, beside its peers.

Each page runs in a headless Chromium of its own, and the CPU time of all of
that browser's processes (user and system, from /proc) is measured over a
window of wall time, in the same run:

  blank      about:blank: the browser's own idle floor
  busy       a page in a JavaScript busy loop: one core's worth, for scale
  hand       bench/hand_page.html: the same stream drawn by a few lines of
             JavaScript with a timer, the way a page would do it by hand
  velmox     build/web/velmox.html, the demo itself

For hand and velmox the title (before any key: a key wait) and the stream
(after a key) are measured apart. Reported as per cent of one core, with
velmox's title against hand's in points and velmox's stream against hand's as
a ratio.

Usage: bench/browser_idle.py [--seconds N]   (builds the page first)
Only the Python standard library and Chromium are needed.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import devtools  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
BUSY_PAGE = "data:text/html,<script>onload=()=>{for(;;){}}</script>"


def cpu_seconds(browser):
    total = 0
    for pid in browser.process_ids():
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / TICKS


def measure(browser, seconds):
    """Per cent of one core over the next `seconds`."""
    start_cpu = cpu_seconds(browser)
    start = time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(browser) - start_cpu) / (time.monotonic() - start)


def settle(browser):
    time.sleep(2)  # start-up work (compiling, first paint) out of the window


def run(seconds):
    results = {}
    with devtools.Browser() as browser:
        settle(browser)
        results["blank"] = measure(browser, seconds)
    with devtools.Browser() as browser:
        browser.navigate(BUSY_PAGE)
        settle(browser)
        results["busy"] = measure(browser, seconds)
    pages = {
        "hand": ((ROOT / "bench" / "hand_page.html").as_uri(), "velmox.phase === 'title'"),
        "velmox": (
            (ROOT / "build" / "web" / "velmox.html").as_uri(),
            "window.velmox && velmox.waitingForKey",
        ),
    }
    for name, (url, title) in pages.items():
        with devtools.Browser() as browser:
            browser.navigate(url)
            browser.wait_for(title)
            settle(browser)
            results[f"{name} title"] = measure(browser, seconds)
            browser.key("KeyA", "a", text="a", windows_code=65)
            settle(browser)
            results[f"{name} stream"] = measure(browser, seconds)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    subprocess.run([str(ROOT / "scripts" / "web"), "--build-only"], check=True)
    results = run(args.seconds)
    for name, value in results.items():
        print(f"{name:14} {value:6.2f} % of a core")
    title_points = results["velmox title"] - results["hand title"]
    stream_ratio = results["velmox stream"] / max(results["hand stream"], 1e-9)
    print(f"title:  velmox - hand = {title_points:+.2f} points (within 2 wanted)")
    print(f"stream: velmox / hand = {stream_ratio:.2f} (at most 1.5 wanted)")
    return 0 if title_points <= 2 and stream_ratio <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main())
