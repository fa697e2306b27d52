"""Headless Chromium driven over the DevTools protocol on a pipe.

Chromium started with --remote-debugging-pipe reads commands on its
descriptor 3 and writes answers and events on its descriptor 4, each a JSON
message ended by a NUL byte. No extra package is needed: this is the whole
client the browser tests and the browser benchmark use.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

CHROMIUM = os.environ.get("VELMOX_CHROMIUM", "/usr/bin/chromium")


def chromium_available():
    return os.access(CHROMIUM, os.X_OK)


class DevToolsError(RuntimeError):
    pass


class Browser:
    """One headless Chromium with a private profile, and one page in it."""

    def __init__(self, width=1280, height=960):
        self.profile = tempfile.mkdtemp(prefix="velmox-chromium-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def descriptors():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(
            [
                CHROMIUM,
                "--headless",
                "--remote-debugging-pipe",
                "--no-sandbox",  # CI runs as root
                "--disable-gpu",
                "--disable-dev-shm-usage",  # containers often have a small /dev/shm
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-extensions",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--mute-audio",
                "--allow-file-access-from-files",
                f"--window-size={width},{height}",
                f"--user-data-dir={self.profile}",
                "about:blank",
            ],
            pass_fds=(3, 4),
            preexec_fn=descriptors,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.console = []
        self.session = None
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.command("Target.attachToTarget", targetId=target, flatten=True)[
            "sessionId"
        ]
        self.command("Page.enable")
        self.command("Runtime.enable")

    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            written = os.write(self._to_browser, data)
            data = data[written:]

    def _receive(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise DevToolsError("the browser went away")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def _note(self, message):
        if message.get("method") == "Runtime.consoleAPICalled":
            args = message["params"]["args"]
            self.console.append(
                (
                    message["params"]["type"],
                    " ".join(str(a.get("value", a.get("description", ""))) for a in args),
                )
            )
        self.events.append(message)

    def command(self, method, browser_level=False, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if self.session is not None and not browser_level:
            message["sessionId"] = self.session
        self._send(message)
        while True:
            answer = self._receive()
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise DevToolsError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self._note(answer)

    def evaluate(self, expression):
        result = self.command(
            "Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True
        )
        if "exceptionDetails" in result:
            raise DevToolsError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def navigate(self, url):
        self.command("Page.navigate", url=url)

    def wait_for(self, expression, timeout=20.0, interval=0.005):
        """Polls `expression` in the page until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except DevToolsError:
                value = None
            if value:
                return value
            time.sleep(interval)
        raise DevToolsError(f"timed out waiting for {expression}")

    def key(self, code, key, text="", modifiers=0, windows_code=0):
        """One key pressed and released, as the keyboard would send it."""
        down = {
            "type": "keyDown" if text else "rawKeyDown",
            "code": code,
            "key": key,
            "modifiers": modifiers,
            "windowsVirtualKeyCode": windows_code,
        }
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.command("Input.dispatchKeyEvent", **down)
        self.command(
            "Input.dispatchKeyEvent",
            type="keyUp",
            code=code,
            key=key,
            modifiers=modifiers,
            windowsVirtualKeyCode=windows_code,
        )

    def emulate_phone(self, width, height, scale=3):
        """A phone's screen of `width` x `height` CSS pixels with a touch screen."""
        self.command(
            "Emulation.setDeviceMetricsOverride",
            width=width,
            height=height,
            deviceScaleFactor=scale,
            mobile=True,
            screenWidth=width,
            screenHeight=height,
        )
        self.command("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def tap(self, x, y, hold=0.0):
        """A finger put down at `x`, `y` (CSS pixels) and lifted after `hold` seconds."""
        point = {"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}
        self.command("Input.dispatchTouchEvent", type="touchStart", touchPoints=[point])
        if hold:
            time.sleep(hold)
        self.command("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def click(self, x, y, count=1):
        """A left mouse click at `x`, `y` (CSS pixels), the `count`th of a series."""
        for kind in ("mousePressed", "mouseReleased"):
            self.command(
                "Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=count
            )

    def centre_of(self, selector):
        """The centre of the element `selector` in CSS pixels of the viewport."""
        box = self.evaluate(
            f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
            ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"
        )
        return box[0], box[1]

    def before_each_page(self, script):
        """Runs `script` in every page before the page's own scripts."""
        self.command("Page.addScriptToEvaluateOnNewDocument", source=script)

    def watch_network(self):
        """Notes every answer from now on; see `responses`."""
        self.command("Network.enable")

    def responses(self):
        """(url, status) of each answer the page got so far."""
        self.evaluate("0")  # takes in the events that came before
        return [
            (e["params"]["response"]["url"], e["params"]["response"]["status"])
            for e in self.events
            if e.get("method") == "Network.responseReceived"
        ]

    def failed_requests(self):
        """URLs of the requests that failed without an answer."""
        self.evaluate("0")
        asked = {
            e["params"]["requestId"]: e["params"]["request"]["url"]
            for e in self.events
            if e.get("method") == "Network.requestWillBeSent"
        }
        return [
            asked.get(e["params"]["requestId"], "?")
            for e in self.events
            if e.get("method") == "Network.loadingFailed"
        ]

    def screenshot(self, path):
        """The page as a PNG file at `path`."""
        data = self.command("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def canvas_pixels(self, condition="true"):
        """The canvas's RGBA pixels when `condition` holds in the page, else None."""
        data = self.evaluate(
            "(() => { if (!(" + condition + ")) return null;"
            " const c = document.getElementById('screen');"
            " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            " let s = ''; for (let i = 0; i < d.length; i += 8192)"
            " s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
            " return btoa(s); })()"
        )
        return None if data is None else base64.b64decode(data)

    def process_ids(self):
        """Chromium's own process and every process below it."""
        ids = [self.process.pid]
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                continue
        at = 0
        while at < len(ids):
            ids.extend(children.get(ids[at], []))
            at += 1
        return ids

    def close(self):
        try:
            self.command("Browser.close", browser_level=True)
        except (DevToolsError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
