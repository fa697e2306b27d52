#!/usr/bin/env python3
"""The web page in headless Chromium, driven over the DevTools pipe.

Opened from disk: the title's canvas is the golden title through the
palette, pixel for pixel, within a second of loading; F1 is a key and starts
the stream; after 100 characters (counted by the page's own state, not by a
timer) the canvas is the native build's picture after 100 characters; Ctrl+C
is a key and ends the demo, which leaves the canvas black and offers to run it
again. Served over HTTP: the title comes, Alt+Enter is no key (it switches
full screen), Tab and Backspace are keys. Alt with digits on the keypad
gives a key only once Alt is let go (which key, the key table's unit tests
check). The browser never got to act on any
of these keys.

Builds the page first (scripts/web --build-only). Exits 77 (skipped) when
Chromium or Emscripten is not installed.
"""

import functools
import http.server
import pathlib
import shutil
import struct
import subprocess
import sys
import threading
import unittest
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import devtools  # noqa: E402

PAGE = ROOT / "build" / "web" / "velmox.html"
GOLDEN = ROOT / "tests" / "golden"
ALT = 1
CTRL = 2


def read_palette_png(path):
    """An 8-bit palette PNG as RGBA bytes, row by row."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at = 8
    palette = b""
    compressed = b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert (depth, colour_type) == (8, 3), "8-bit palette pictures only"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
    raw = zlib.decompress(compressed)
    indices = bytearray()
    previous = bytearray(width)
    stride = width + 1
    for row in range(height):
        kind = raw[row * stride]
        line = bytearray(raw[row * stride + 1 : (row + 1) * stride])
        for x in range(width):
            left = line[x - 1] if x > 0 else 0
            up = previous[x]
            up_left = previous[x - 1] if x > 0 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[x] = (line[x] + predictor) & 0xFF
        indices += line
        previous = line
    rgba = bytearray()
    for index in indices:
        rgba += palette[index * 3 : index * 3 + 3] + b"\xff"
    return bytes(rgba)


def differing_pixels(actual, expected):
    return sum(1 for i in range(0, len(expected), 4) if actual[i : i + 4] != expected[i : i + 4])


def build_page():
    subprocess.run([str(ROOT / "scripts" / "web"), "--build-only"], check=True)


class PageTest(unittest.TestCase):
    def setUp(self):
        self.browser = devtools.Browser()
        self.addCleanup(self.browser.close)

    def open_title(self, url):
        self.browser.navigate(url)
        self.browser.wait_for("window.velmox && velmox.waitingForKey")
        # Every keydown that reaches the page last: whether the page took it.
        self.browser.evaluate(
            "window.seen = []; window.addEventListener('keydown',"
            " e => seen.push([e.code, e.defaultPrevented]))"
        )

    def expect_taken(self, code):
        seen = self.browser.evaluate("seen")
        self.assertIn([code, True], seen, f"the page let the browser have {code}: {seen}")

    def test_from_disk_title_stream_and_end(self):
        browser = self.browser
        self.open_title(PAGE.as_uri())
        state = browser.evaluate("velmox")
        self.assertLess(state["firstPictureAt"], 1000, "the title within a second")
        title = browser.canvas_pixels()
        self.assertEqual(differing_pixels(title, read_palette_png(GOLDEN / "title.png")), 0)

        # The clear after the title blanks row 25 with one character write;
        # then each character of the stream is one write.
        target = state["characterWrites"] + 1 + 100
        browser.key("F1", "F1", windows_code=112)
        self.expect_taken("F1")
        browser.wait_for(f"velmox.characterWrites >= {target - 90}", timeout=30)
        picture = None
        while picture is None:
            picture = browser.canvas_pixels(f"velmox.characterWrites === {target}")
            if picture is None:
                written = browser.evaluate("velmox.characterWrites")
                self.assertLessEqual(written, target, "the page went past it unseen")
        expected = read_palette_png(GOLDEN / "after_100.png")
        self.assertEqual(differing_pixels(picture, expected), 0)

        browser.key("KeyC", "c", modifiers=CTRL, windows_code=67)
        self.expect_taken("KeyC")
        browser.wait_for("velmox.phase === 'ended' && velmox.exitStatus === 0")
        black = browser.canvas_pixels()
        self.assertEqual(differing_pixels(black, b"\0\0\0\xff" * (320 * 200)), 0)
        self.assertTrue(
            browser.evaluate("getComputedStyle(document.getElementById('again')).display !== 'none'")
        )
        self.assertEqual(browser.console, [], "nothing on the page's console")

    def test_served_title_and_tab_is_a_key(self):
        handler = functools.partial(QuietHandler, directory=str(PAGE.parent))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.open_title(f"http://127.0.0.1:{server.server_address[1]}/{PAGE.name}")
        title = self.browser.canvas_pixels()
        self.assertEqual(differing_pixels(title, read_palette_png(GOLDEN / "title.png")), 0)
        # Alt+Enter switches full screen and is no key: a key would have
        # woken the key wait at once.
        self.browser.key("Enter", "Enter", modifiers=ALT, windows_code=13)
        self.expect_taken("Enter")
        self.assertTrue(self.browser.evaluate("velmox.waitingForKey && velmox.keysTaken === 0"))
        before = self.browser.evaluate("velmox.characterWrites")
        self.browser.key("Tab", "Tab", windows_code=9)
        self.expect_taken("Tab")
        self.browser.wait_for(f"velmox.characterWrites > {before + 2}", timeout=10)
        self.browser.key("Backspace", "Backspace", windows_code=8)
        self.expect_taken("Backspace")
        self.browser.wait_for("velmox.phase === 'ended'")

    def test_alt_with_keypad_digits_gives_a_key_only_when_alt_is_let_go(self):
        self.open_title(PAGE.as_uri())
        before = self.browser.evaluate("velmox.characterWrites")
        press = functools.partial(self.browser.command, "Input.dispatchKeyEvent")
        press(type="rawKeyDown", code="AltLeft", key="Alt", modifiers=ALT, windowsVirtualKeyCode=18)
        for digit in "65":
            for kind in ("rawKeyDown", "keyUp"):
                press(
                    type=kind,
                    code=f"Numpad{digit}",
                    key=digit,
                    modifiers=ALT,
                    windowsVirtualKeyCode=96 + int(digit),
                )
        self.assertTrue(self.browser.evaluate("velmox.waitingForKey"), "no key before Alt is up")
        press(type="keyUp", code="AltLeft", key="Alt", modifiers=0, windowsVirtualKeyCode=18)
        self.browser.wait_for(f"velmox.characterWrites > {before + 2}", timeout=10)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


if __name__ == "__main__":
    if not devtools.chromium_available() or shutil.which("emcc") is None:
        print("SKIP: chromium or emscripten is not installed")
        sys.exit(77)
    build_page()
    unittest.main()
