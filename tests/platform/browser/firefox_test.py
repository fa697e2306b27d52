#!/usr/bin/env python3
"""The web page in headless Firefox ESR, driven over Marionette.

Opened from disk: the title's canvas is the golden title through the
palette, pixel for pixel; F1 is a key and starts the stream, which goes on;
a click on the picture is a key and ends it, leaving the canvas black.

Builds the page first (scripts/web --build-only). Exits 77 (skipped) when
Firefox or Emscripten is not installed.
"""

import pathlib
import shutil
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(HERE))
import marionette  # noqa: E402
from page_test import GOLDEN, PAGE, build_page, differing_pixels, read_palette_png  # noqa: E402


class FirefoxPageTest(unittest.TestCase):
    def setUp(self):
        self.firefox = marionette.Firefox()
        self.addCleanup(self.firefox.close)

    def test_title_pixels_a_key_starts_the_stream_and_a_click_ends_it(self):
        firefox = self.firefox
        firefox.navigate(PAGE.as_uri())
        firefox.wait_for("window.velmox && velmox.waitingForKey")
        title = firefox.canvas_pixels()
        self.assertEqual(differing_pixels(title, read_palette_png(GOLDEN / "title.png")), 0)

        # The clear after the title is one character write; the stream's
        # characters follow it.
        before = firefox.evaluate("velmox.characterWrites")
        firefox.key("F1")
        firefox.wait_for(f"velmox.characterWrites > {before + 3}", timeout=10)
        self.assertEqual(firefox.evaluate("[velmox.phase, velmox.keysTaken]"), ["running", 1])

        x, y = firefox.evaluate(
            "(r => [r.x + r.width / 2, r.y + r.height / 2])"
            "(document.getElementById('screen').getBoundingClientRect())"
        )
        firefox.click(x, y)
        firefox.wait_for("velmox.phase === 'ended' && velmox.exitStatus === 0")
        self.assertEqual(firefox.evaluate("[velmox.keysTaken, velmox.taps]"), [2, 1])
        black = firefox.canvas_pixels()
        self.assertEqual(differing_pixels(black, b"\0\0\0\xff" * (320 * 200)), 0)


if __name__ == "__main__":
    if not marionette.firefox_available() or shutil.which("emcc") is None:
        print("SKIP: firefox-esr or emscripten is not installed")
        sys.exit(77)
    build_page()
    unittest.main()
