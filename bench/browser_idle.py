#!/usr/bin/env python3
"""How much CPU the whole browser spends on the web page, beside its peers.

Each page runs in a headless Chromium of its own, and the CPU time of all of
that browser's processes (user and system, from /proc) is measured over a
window of wall time, in the same run and, but for the busy loop, side by side
over the same windows:

  blank      about:blank: the browser's own idle floor
  busy       a page in a JavaScript busy loop: one core's worth, for scale
  hundredths bench/hundredths_page.html: a page that does nothing but wake
             at each hundredth of a second, the most the page may wake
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


def measure(browsers, seconds):
    """Per cent of one core of each browser, over the same `seconds`."""
    start_cpu = {name: cpu_seconds(browser) for name, browser in browsers.items()}
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return {
        name: 100 * (cpu_seconds(browser) - start_cpu[name]) / wall
        for name, browser in browsers.items()
    }


def settle():
    time.sleep(2)  # start-up work (compiling, first paint) out of the window


def open_pages(pages):
    browsers = {}
    for name, url in pages.items():
        browsers[name] = devtools.Browser()
        if url:
            browsers[name].navigate(url)
    return browsers


def close_all(browsers):
    for browser in browsers.values():
        browser.close()


def run(seconds):
    """The peers side by side, measured over the same windows, so that the
    load of the machine weighs on them alike; the busy loop alone."""
    results = {}
    browsers = open_pages({"busy": BUSY_PAGE})
    settle()
    results.update(measure(browsers, seconds))
    close_all(browsers)

    browsers = open_pages(
        {
            "blank": None,
            "hundredths": (ROOT / "bench" / "hundredths_page.html").as_uri(),
            "hand": (ROOT / "bench" / "hand_page.html").as_uri(),
            "velmox": (ROOT / "build" / "web" / "velmox.html").as_uri(),
        }
    )
    browsers["hand"].wait_for("velmox.phase === 'title'")
    browsers["velmox"].wait_for("window.velmox && velmox.waitingForKey")
    settle()
    title = measure(browsers, seconds)
    results["blank"] = title["blank"]
    results["hundredths"] = title["hundredths"]
    results["hand title"] = title["hand"]
    results["velmox title"] = title["velmox"]
    for name in ("hand", "velmox"):
        browsers[name].key("KeyA", "a", text="a", windows_code=65)
    settle()
    stream = measure(browsers, seconds)
    results["hand stream"] = stream["hand"]
    results["velmox stream"] = stream["velmox"]
    close_all(browsers)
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
    floor = results["hand stream"] + results["hundredths"] - results["blank"]
    print(f"stream: velmox - (hand + hundredths - blank) = {results['velmox stream'] - floor:+.2f}"
          " points (what the page costs beyond its wakes)")
    return 0 if title_points <= 2 and stream_ratio <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main())
