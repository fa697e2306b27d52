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

On an emulated phone with a touch screen: a double tap switches full screen
and is no key, the title stays; a long press is one key and starts the
stream, which goes on; a tap ends it; the screen is kept on from the start of
the stream to its end and while the page is hidden it is not; no request of
the page fails. The full-screen button works by mouse and by keyboard and is
no key. The "Save picture" button and Print Screen each download the
picture at 1600 x 1200, every canvas pixel a 5 x 6 block in its colour (read
back by the browser's own decoder), and are no key. A browser without a 2D canvas gets the fatal report and its prompt
on the page, before any key, and a tap answers the prompt. The page's title,
description, icons (velmox's own, inlined), the canvas's label and the
note's contrast. scripts/web serves the page at /, its manifest, service
worker and icons beside it, and nothing else.

Served by scripts/web, the page is installable (the DevTools protocol finds
no installability error; its manifest asks for full screen, with a start
URL and scope relative to the page and velmox's own icons), and once its
service worker holds it the page opens and runs again with the server
stopped. Opened from disk it links no manifest and registers no worker, so
it is not installable. With the element full-screen API taken away before
the page loads (as on an iPhone), the full-screen button and the sentences
about full screen are hidden and the note says how to add the page to the
home screen instead. The picture keeps within the safe area of a phone with
a notch, held upright and sideways.

Builds the page first (scripts/web --build-only). Exits 77 (skipped) when
Chromium or Emscripten is not installed.
"""

import base64
import functools
import http.server
import json
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import devtools  # noqa: E402

PAGE = ROOT / "build" / "web" / "velmox.html"
GOLDEN = ROOT / "tests" / "golden"
ICONS = ROOT / "share" / "icons" / "hicolor"
ALT = 1
CTRL = 2

# A screen wake lock that notes what the page asks of it, and a way to hide
# and show the page as a switch of tabs would.
FAKE_WAKE_LOCK = """
window.lockLog = [];
Object.defineProperty(navigator, 'wakeLock', {value: {request: async kind => {
  lockLog.push('request ' + kind);
  const sentinel = new EventTarget();
  sentinel.release = async () => { lockLog.push('release'); };
  return sentinel;
}}});
window.pageHidden = false;
Object.defineProperty(document, 'hidden', {get: () => pageHidden});
window.setPageHidden = hidden => {
  pageHidden = hidden;
  document.dispatchEvent(new Event('visibilitychange'));
};
"""

# Downloads kept in `saved` instead of being made.
CATCH_DOWNLOADS = """
window.saved = [];
HTMLAnchorElement.prototype.click = function() {
  if (this.download) saved.push({name: this.download, href: this.href});
};
"""

# Each download read back by the browser's own PNG decoder: its name, size,
# type, and the pixels that differ from the canvas's pixel they come from
# (each canvas pixel a 5 x 6 block).
COMPARE_DOWNLOADS = """
(async () => {
  const small = document.getElementById('screen').getContext('2d')
      .getImageData(0, 0, 320, 200).data;
  const found = [];
  for (const download of saved) {
    const blob = await (await fetch(download.href)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const big = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let differ = 0;
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const a = (y * canvas.width + x) * 4;
        const b = (Math.floor(y / 6) * 320 + Math.floor(x / 5)) * 4;
        if (big[a] !== small[b] || big[a + 1] !== small[b + 1] || big[a + 2] !== small[b + 2]) {
          ++differ;
        }
      }
    }
    found.push([download.name, bitmap.width, bitmap.height, blob.type, differ]);
  }
  return found;
})()
"""

# A browser whose canvas gives no 2D context.
NO_CANVAS = "HTMLCanvasElement.prototype.getContext = () => null;"

# A browser with no full-screen API for an element, as on an iPhone.
NO_FULL_SCREEN = "delete Element.prototype.requestFullscreen;"

# Whether the element `selector` is shown, laid out at all.
SHOWN = "(e => e !== null && e.getClientRects().length > 0)(document.querySelector({!r}))"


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


def contrast(foreground, background):
    """The contrast ratio of two CSS rgb() colours."""

    def luminance(colour):
        channels = [int(c) / 255 for c in re.findall(r"\d+", colour)[:3]]
        linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]

    light, dark = sorted((luminance(foreground), luminance(background)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


class PageTest(unittest.TestCase):
    def setUp(self):
        self.browser = devtools.Browser()
        self.addCleanup(self.browser.close)

    def serve(self):
        """The page's folder over HTTP on 127.0.0.1; the page's URL."""
        handler = functools.partial(QuietHandler, directory=str(PAGE.parent))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return f"http://127.0.0.1:{server.server_address[1]}/{PAGE.name}"

    def scripts_web(self):
        """scripts/web serving on a free port: its process and the page's root URL."""
        server = subprocess.Popen(
            [str(ROOT / "scripts" / "web"), "--port", "0"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        line = server.stdout.readline()
        url = re.search(r"http://127\.0\.0\.1:\d+/", line)
        self.assertIsNotNone(url, line)
        return server, url.group(0)

    def installability_errors(self, settled):
        """The page's installability errors once `settled` holds of them (within 10 s)."""
        deadline = time.monotonic() + 10
        while True:
            found = self.browser.command("Page.getInstallabilityErrors")["installabilityErrors"]
            errors = [error["errorId"] for error in found]
            if settled(errors) or time.monotonic() > deadline:
                return errors
            time.sleep(0.1)

    def expect_title(self):
        title = self.browser.canvas_pixels()
        self.assertEqual(differing_pixels(title, read_palette_png(GOLDEN / "title.png")), 0)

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

        # From disk nothing is registered: no manifest, no worker, so the page
        # cannot be installed; the note is the one for full screen.
        self.assertEqual(
            browser.evaluate(
                "navigator.serviceWorker.getRegistrations().then(r => r.length, () => 0).then("
                "n => [document.querySelector('link[rel=manifest]'), velmox.worker, n])"
            ),
            [None, "none", 0],
        )
        self.assertIn("no-manifest", self.installability_errors(lambda errors: True))
        self.assertTrue(browser.evaluate(SHOWN.format("#full")))
        self.assertFalse(browser.evaluate(SHOWN.format(".home-screen")))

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

    def test_served_page_installs_and_runs_again_with_the_server_stopped(self):
        browser = self.browser
        server, root = self.scripts_web()
        self.open_title(root)
        self.expect_title()
        browser.wait_for("velmox.worker === 'registered' && navigator.serviceWorker.controller !== null")
        self.assertEqual(self.installability_errors(lambda errors: not errors), [])

        # The manifest: full screen, relative to the page (no host or port),
        # velmox's own icons at their sizes.
        with urllib.request.urlopen(root + "velmox.webmanifest") as answer:
            self.assertEqual(answer.headers["Content-Type"], "application/manifest+json")
            manifest = json.load(answer)
        self.assertEqual(manifest["display"], "fullscreen")
        self.assertEqual((manifest["start_url"], manifest["scope"]), ("./", "./"))
        self.assertIn("velmox", manifest["name"])
        sizes = []
        for icon in manifest["icons"]:
            self.assertNotIn(":", icon["src"])
            size = int(icon["sizes"].split("x")[0])
            sizes.append(size)
            with urllib.request.urlopen(root + icon["src"]) as answer:
                self.assertEqual(answer.headers["Content-Type"], icon["type"])
                shipped = ICONS / f"{size}x{size}" / "apps" / "velmox.png"
                self.assertEqual(answer.read(), shipped.read_bytes(), icon["src"])
        self.assertGreaterEqual(max(sizes), 144, "an icon large enough to install by")

        # The server stopped: the page comes from the worker, and runs.
        server.terminate()
        server.wait()
        with self.assertRaises(urllib.error.URLError):
            urllib.request.urlopen(root)
        for path in ("", "velmox.html"):
            with self.subTest(path=path):
                self.open_title(root + path)
                self.expect_title()
        before = browser.evaluate("velmox.characterWrites")
        browser.key("F1", "F1", windows_code=112)
        browser.wait_for(f"velmox.characterWrites > {before + 3}", timeout=10)

    def test_without_the_full_screen_api_the_note_tells_of_the_home_screen(self):
        browser = self.browser
        browser.before_each_page(NO_FULL_SCREEN)
        browser.emulate_phone(390, 844)
        self.open_title(PAGE.as_uri())
        self.expect_title()
        self.assertFalse(browser.evaluate(SHOWN.format("#full")), "the button is hidden")
        self.assertFalse(browser.evaluate(SHOWN.format(".full-screen")))
        self.assertTrue(browser.evaluate(SHOWN.format(".home-screen")))
        note = browser.evaluate("document.getElementById('note').innerText")
        self.assertIn("Add to Home Screen", note)
        self.assertNotIn("switches full screen", note)
        # The demo itself is as before: a tap is still its key.
        browser.tap(*browser.centre_of("#screen"))
        browser.wait_for("velmox.keysTaken === 1")

    def test_the_picture_keeps_within_the_safe_area_of_a_notched_phone(self):
        browser = self.browser
        for width, height, insets in (
            (390, 844, {"top": 47, "bottom": 34, "left": 0, "right": 0}),
            (844, 390, {"top": 0, "bottom": 21, "left": 47, "right": 47}),
        ):
            with self.subTest(width=width, height=height):
                browser.emulate_phone(width, height)
                browser.command("Emulation.setSafeAreaInsetsOverride", insets=insets)
                self.open_title(PAGE.as_uri())
                self.expect_title()
                box = browser.evaluate(
                    "(r => [r.left, r.top, r.right, r.bottom])"
                    "(document.getElementById('screen').getBoundingClientRect())"
                )
                note = browser.evaluate(
                    "document.getElementById('note').getBoundingClientRect().bottom"
                )
                self.assertGreaterEqual(box[0], insets["left"], box)
                self.assertGreaterEqual(box[1], insets["top"], box)
                self.assertLessEqual(box[2], width - insets["right"] + 0.01, box)
                self.assertLessEqual(max(box[3], note), height - insets["bottom"] + 0.01, box)
                self.assertAlmostEqual((box[2] - box[0]) / (box[3] - box[1]), 4 / 3, places=2)

    def test_served_title_and_tab_is_a_key(self):
        self.open_title(self.serve())
        self.expect_title()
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

    def test_phone_taps_start_and_end_the_demo(self):
        browser = self.browser
        browser.watch_network()
        browser.before_each_page(FAKE_WAKE_LOCK)
        browser.emulate_phone(390, 844)
        self.open_title(self.serve())
        self.expect_title()
        x, y = browser.centre_of("#screen")

        # A double tap switches full screen and is no key: a key from it
        # would come before the long press's and start the stream first.
        browser.tap(x, y)
        browser.tap(x, y)
        browser.wait_for("document.fullscreenElement !== null")
        self.expect_title()
        x, y = browser.centre_of("#screen")
        browser.tap(x, y, hold=1.0)
        browser.wait_for("velmox.keysTaken === 1")
        self.assertEqual(browser.evaluate("velmox.taps"), 1)

        # The long press was one key: the stream goes on.
        before = browser.evaluate("velmox.characterWrites")
        browser.wait_for(f"velmox.characterWrites > {before + 3}", timeout=10)
        self.assertEqual(browser.evaluate("[velmox.phase, velmox.keysTaken]"), ["running", 1])
        browser.wait_for("lockLog.length === 1")
        self.assertEqual(browser.evaluate("lockLog"), ["request screen"])

        # Hidden, the page lets the screen sleep; shown again, it asks again.
        browser.evaluate("setPageHidden(true)")
        browser.wait_for("lockLog.length === 2")
        browser.evaluate("setPageHidden(false)")
        browser.wait_for("lockLog.length === 3")
        self.assertEqual(browser.evaluate("lockLog"), ["request screen", "release", "request screen"])

        browser.tap(x, y)
        browser.wait_for("velmox.phase === 'ended' && velmox.exitStatus === 0")
        browser.wait_for("lockLog.length === 4")
        self.assertEqual(browser.evaluate("lockLog[3]"), "release")
        self.assertEqual(browser.evaluate("velmox.keysTaken"), 2)

        answers = browser.responses()
        self.assertTrue(answers)
        self.assertEqual([a for a in answers if a[1] >= 400], [], "no request fails")
        self.assertEqual(browser.failed_requests(), [])

    def test_full_screen_on_a_phone_held_sideways_fills_the_height_in_4_3_centred(self):
        browser = self.browser
        # 844 x 390 at 3 device pixels a CSS pixel: 1170 rows of device pixels
        # (a whole multiple of 3), so 520 x 390 CSS pixels, (844 - 520) / 2 in.
        browser.emulate_phone(844, 390)
        self.open_title(PAGE.as_uri())
        x, y = browser.centre_of("#screen")
        browser.tap(x, y)
        browser.tap(x, y)
        browser.wait_for("document.fullscreenElement !== null")
        box = browser.wait_for(
            "(r => r.height === 390 && [r.x, r.y, r.width, r.height])"
            "(document.getElementById('screen').getBoundingClientRect())"
        )
        self.assertEqual(box, [162, 0, 520, 390])
        self.expect_title()
        self.assertTrue(browser.evaluate("velmox.waitingForKey && velmox.keysTaken === 0"))

    def test_full_screen_button_by_mouse_and_keyboard_is_no_key(self):
        browser = self.browser
        self.open_title(PAGE.as_uri())
        browser.click(*browser.centre_of("#full"))
        browser.wait_for("document.fullscreenElement !== null")
        self.assertNotEqual(browser.evaluate("document.activeElement.id"), "full", "Enter stays a key")
        browser.evaluate("document.exitFullscreen()")
        browser.wait_for("document.fullscreenElement === null")
        browser.evaluate("document.getElementById('full').focus()")
        browser.key("Enter", "Enter", text="\r", windows_code=13)
        browser.wait_for("document.fullscreenElement !== null")
        self.assertTrue(browser.evaluate("velmox.waitingForKey && velmox.keysTaken === 0"))
        self.expect_title()

    def test_save_picture_and_print_screen_download_the_4_3_picture_and_are_no_key(self):
        browser = self.browser
        browser.before_each_page(CATCH_DOWNLOADS)
        self.open_title(PAGE.as_uri())
        browser.click(*browser.centre_of("#save"))
        browser.wait_for("saved.length === 1")
        self.assertNotEqual(browser.evaluate("document.activeElement.id"), "save", "Enter stays a key")
        browser.key("PrintScreen", "PrintScreen", windows_code=44)
        browser.wait_for("saved.length === 2")
        self.expect_taken("PrintScreen")
        # The program took the key event and got no key: the title's wait goes on.
        browser.wait_for("velmox.waitingForKey && velmox.keysTaken === 1")
        self.expect_title()
        for name, width, height, kind, differ in browser.evaluate(COMPARE_DOWNLOADS):
            self.assertRegex(name, r"^velmox-\d{4}(-\d\d){5}\.png$")
            self.assertEqual((width, height, kind, differ), (1600, 1200, "image/png", 0), name)

    def test_the_fatal_report_and_its_prompt_show_on_the_page_before_any_key(self):
        browser = self.browser
        browser.before_each_page(NO_CANVAS)
        browser.navigate(PAGE.as_uri())
        prompt = "Hit any key to return to system"
        text = browser.wait_for(
            f"(t => t.endsWith('{prompt}') && t)(document.getElementById('output').textContent)"
        )
        self.assertRegex(
            text, r"^\nIllegal function call in module VELMOX   at address [0-9A-F]{4}:0041\n\n"
        )
        self.assertEqual(browser.evaluate("velmox.keysTaken"), 0)
        self.assertIn(
            "monospace", browser.evaluate("getComputedStyle(document.getElementById('output')).fontFamily")
        )
        lines = [line for kind, line in browser.console]
        self.assertEqual(lines[-1], prompt, "the prompt reaches the console too")

        # A click on the picture is a key for the prompt as well.
        browser.click(*browser.centre_of("#screen"))
        browser.wait_for("velmox.phase === 'ended'")
        self.assertEqual(browser.evaluate("velmox.exitStatus"), 5)
        self.assertEqual(browser.evaluate("velmox.keysTaken"), 1)
        self.assertTrue(browser.evaluate("document.getElementById('output').textContent").endswith(prompt + "\n"))

    def test_title_description_icons_label_and_contrast(self):
        browser = self.browser
        self.open_title(PAGE.as_uri())
        title = browser.evaluate("document.title")
        self.assertIn("velmox", title)
        self.assertIn("demo", title.lower())
        self.assertGreater(
            len(browser.evaluate("document.querySelector('meta[name=description]').content")), 40
        )
        for rel, size in (("icon", 32), ("apple-touch-icon", 256)):
            href = browser.evaluate(f"document.querySelector('link[rel={rel}]').href")
            icon = (ICONS / f"{size}x{size}" / "apps" / "velmox.png").read_bytes()
            self.assertEqual(href, "data:image/png;base64," + base64.b64encode(icon).decode())
        canvas = browser.evaluate(
            "(c => [c.getAttribute('role'), c.getAttribute('aria-label')])"
            "(document.getElementById('screen'))"
        )
        self.assertEqual(canvas[0], "img")
        self.assertRegex(canvas[1], r"yellow title.*random characters")
        colours = browser.evaluate(
            "[getComputedStyle(document.getElementById('note')).color,"
            " getComputedStyle(document.body).backgroundColor]"
        )
        self.assertGreaterEqual(contrast(*colours), 4.5, colours)

    def test_scripts_web_serves_the_page_at_the_root_and_nothing_else(self):
        server = subprocess.Popen(
            [str(ROOT / "scripts" / "web")], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
        )
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        line = server.stdout.readline()
        url = re.search(r"http://127\.0\.0\.1:\d+/", line)
        self.assertIsNotNone(url, line)
        root = url.group(0)
        with urllib.request.urlopen(root) as answer:
            self.assertEqual(answer.status, 200)
            self.assertEqual(answer.read(), PAGE.read_bytes())
        # Beside the page: what lets it install and work offline.
        beside = {
            "velmox.webmanifest": (PAGE.parent / "velmox.webmanifest", "application/manifest+json"),
            "service_worker.js": (PAGE.parent / "service_worker.js", "text/javascript; charset=utf-8"),
            "velmox-256.png": (ICONS / "256x256" / "apps" / "velmox.png", "image/png"),
        }
        for path, (source, kind) in beside.items():
            with self.subTest(path=path):
                with urllib.request.urlopen(root + path) as answer:
                    self.assertEqual(answer.headers["Content-Type"], kind)
                    self.assertEqual(answer.read(), source.read_bytes())
        for path in ("cmake/", "favicon.ico", "../", "velmox.html/x"):
            with self.subTest(path=path):
                with self.assertRaises(urllib.error.HTTPError) as failure:
                    urllib.request.urlopen(root + path)
                self.assertEqual(failure.exception.code, 404)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


if __name__ == "__main__":
    if not devtools.chromium_available() or shutil.which("emcc") is None:
        print("SKIP: chromium or emscripten is not installed")
        sys.exit(77)
    build_page()
    unittest.main()
