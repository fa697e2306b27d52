#!/usr/bin/env python3
"""How much CPU the whole browser spends on the web page, beside its peers.

Each page runs in a headless Chromium of its own, and the CPU time of all
threads of all of that browser's processes (from /proc/PID/task/*/schedstat)
is measured over a window of wall time, in the same run and, but for the busy
loop, side by side over the same windows:

  blank      about:blank: the browser's own idle floor
  busy       a page in a JavaScript busy loop: one core's worth, for scale
  hundredths bench/hundredths_page.html: a page that does nothing but wake
             at each hundredth of a second
  hand       bench/hand_page.html: the same stream drawn by a few lines of
             JavaScript with a timer, the way a page would do it by hand
  velmox     build/web/velmox.html, the demo itself

For hand and velmox the title (before any key: a key wait) and the stream
(after a key) are measured apart. Each run is --repeat times; reported as
medians in per cent of one core, with velmox's stream over hand's as a ratio
and the titles over about:blank in points, each taken within its run.

Usage: bench/browser_idle.py [--seconds 30] [--repeat 3]   (builds the page first)
Only the Python standard library and Chromium are needed.
"""

import argparse
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import devtools  # noqa: E402
import idle  # noqa: E402

BUSY_PAGE = "data:text/html,<script>onload=()=>{for(;;){}}</script>"


def cpu_seconds(browser):
    """Time on a CPU of every thread of every process of `browser`, in
    seconds, from /proc/PID/task/*/schedstat (nanosecond counts)."""
    return sum(idle.cpu_seconds(pid) for pid in browser.process_ids())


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


def busy(seconds):
    """The busy loop alone: one core's worth, for scale."""
    browsers = open_pages({"busy": BUSY_PAGE})
    settle()
    result = measure(browsers, seconds)["busy"]
    close_all(browsers)
    return result


def run(seconds):
    """The peers side by side, measured over the same windows, so that the
    load of the machine weighs on them alike."""
    results = {}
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
    results["velmox sleeps"] = browsers["velmox"].evaluate("velmox.sleeps")
    close_all(browsers)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    subprocess.run([str(ROOT / "scripts" / "web"), "--build-only"], check=True)
    busy_loop = busy(args.seconds)
    runs = [run(args.seconds) for _ in range(args.repeat)]
    print(f"{args.repeat} runs of windows of {args.seconds:.0f} s, medians, % of one core "
          "(all threads of all the browser's processes)")
    print(f"{'busy':14} {busy_loop:6.2f}   (alone, once)")
    for name in runs[0]:
        if name == "velmox sleeps":
            continue
        values = [run[name] for run in runs]
        print(f"{name:14} {statistics.median(values):6.2f}   "
              f"(runs: {', '.join(f'{v:.2f}' for v in values)})")

    def each(figure):
        values = [figure(run) for run in runs]
        return statistics.median(values), ", ".join(f"{v:.2f}" for v in values)

    stream, stream_runs = each(lambda r: r["velmox stream"] / max(r["hand stream"], 1e-9))
    title, title_runs = each(lambda r: r["velmox title"] - r["blank"])
    hand_title, hand_title_runs = each(lambda r: r["hand title"] - r["blank"])
    print(f"stream: velmox / hand = {stream:.2f} (runs: {stream_runs}; at most 1.2 wanted)")
    print(f"title:  velmox - about:blank = {title:+.2f} points (runs: {title_runs}); "
          f"hand - about:blank = {hand_title:+.2f} points (runs: {hand_title_runs})")
    return 0 if stream <= 1.2 else 1


if __name__ == "__main__":
    sys.exit(main())
