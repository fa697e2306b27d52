"""Headless Firefox driven over its own Marionette protocol.

Firefox started with --marionette listens on 127.0.0.1 at the port that the
profile's user.js names (0: a free one, which Firefox writes to the profile's
MarionetteActivePort). Each message either way is its JSON text's length in
bytes, a colon and the text. A command is [0, id, name, parameters]; its
answer [1, id, error, result]. No extra package (and no geckodriver) is
needed: this is the whole client the Firefox tests use.
"""

import base64
import json
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time

FIREFOX = os.environ.get("VELMOX_FIREFOX", "/usr/bin/firefox-esr")

# The preferences of a quiet test profile: no first-run pages, no updates,
# no telemetry, no network of its own.
PREFERENCES = {
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.update.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.region.network.url": "",
    "remote.prefs.recommended": True,
}

# The WebDriver code points of keys without a character.
KEYS = {"F1": "\ue031", "Enter": "\ue007", "Escape": "\ue00c", "Alt": "\ue00a"}

LONGEST_MESSAGE = 64 << 20


def firefox_available():
    return os.access(FIREFOX, os.X_OK)


class MarionetteError(RuntimeError):
    pass


class Firefox:
    """One headless Firefox with a private profile, and one session in it."""

    def __init__(self, width=1280, height=960, timeout=60.0):
        self.profile = pathlib.Path(tempfile.mkdtemp(prefix="velmox-firefox-"))
        with open(self.profile / "user.js", "w") as prefs:
            for name, value in PREFERENCES.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.process = subprocess.Popen(
            [
                FIREFOX,
                "--headless",
                "--marionette",
                "--no-remote",
                "--new-instance",
                "--profile",
                str(self.profile),
                "about:blank",
            ],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env={**os.environ, "MOZ_CRASHREPORTER_DISABLE": "1"},
        )
        self._next_id = 0
        self._buffer = b""
        self._socket = None
        try:
            self._socket = self._connect(timeout)
            self._receive()  # the greeting: application type and protocol level
            self.command("WebDriver:NewSession", capabilities={"alwaysMatch": {}})
            self.command("WebDriver:SetWindowRect", width=width, height=height)
        except BaseException:
            self.close()
            raise

    def _connect(self, timeout):
        deadline = time.monotonic() + timeout
        port_file = self.profile / "MarionetteActivePort"
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise MarionetteError(f"firefox ended with status {self.process.returncode}")
            try:
                port = int(port_file.read_text().strip())
                if not 0 < port < 65536:
                    raise ValueError(port)
                return socket.create_connection(("127.0.0.1", port), timeout=timeout)
            except (OSError, ValueError):
                time.sleep(0.1)
        raise MarionetteError("firefox did not open its Marionette port")

    def _send(self, message):
        text = json.dumps(message).encode()
        self._socket.sendall(str(len(text)).encode() + b":" + text)

    def _receive(self):
        while True:
            head, colon, rest = self._buffer.partition(b":")
            if colon:
                if not head.isdigit() or int(head) > LONGEST_MESSAGE:
                    raise MarionetteError(f"not a Marionette message: {self._buffer[:40]!r}")
                length = int(head)
                if len(rest) >= length:
                    self._buffer = rest[length:]
                    return json.loads(rest[:length])
            elif len(self._buffer) > 20:
                raise MarionetteError(f"not a Marionette message: {self._buffer[:40]!r}")
            chunk = self._socket.recv(1 << 16)
            if not chunk:
                raise MarionetteError("firefox went away")
            self._buffer += chunk

    def command(self, name, **parameters):
        self._next_id += 1
        self._send([0, self._next_id, name, parameters])
        while True:
            answer = self._receive()
            if isinstance(answer, list) and len(answer) == 4 and answer[1] == self._next_id:
                _, _, error, result = answer
                if error:
                    raise MarionetteError(f"{name}: {error}")
                return result

    def navigate(self, url):
        self.command("WebDriver:Navigate", url=url)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page."""
        result = self.command(
            "WebDriver:ExecuteScript", script=f"return ({expression});", args=[]
        )
        return result.get("value") if isinstance(result, dict) else result

    def wait_for(self, expression, timeout=20.0, interval=0.01):
        """Polls `expression` in the page until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except MarionetteError:
                value = None
            if value:
                return value
            time.sleep(interval)
        raise MarionetteError(f"timed out waiting for {expression}")

    def key(self, name):
        """One key pressed and released: a character, or a name of KEYS."""
        value = KEYS.get(name, name)
        self.command(
            "WebDriver:PerformActions",
            actions=[
                {
                    "type": "key",
                    "id": "keyboard",
                    "actions": [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}],
                }
            ],
        )
        self.command("WebDriver:ReleaseActions")

    def click(self, x, y):
        """A left mouse click at `x`, `y` (CSS pixels of the viewport)."""
        self.command(
            "WebDriver:PerformActions",
            actions=[
                {
                    "type": "pointer",
                    "id": "mouse",
                    "parameters": {"pointerType": "mouse"},
                    "actions": [
                        {"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport"},
                        {"type": "pointerDown", "button": 0},
                        {"type": "pointerUp", "button": 0},
                    ],
                }
            ],
        )
        self.command("WebDriver:ReleaseActions")

    def canvas_pixels(self, selector="#screen"):
        """The RGBA pixels of a canvas of the page."""
        data = self.evaluate(
            "(() => { const c = document.querySelector(" + json.dumps(selector) + ");"
            " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            " let s = ''; for (let i = 0; i < d.length; i += 8192)"
            " s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
            " return btoa(s); })()"
        )
        return base64.b64decode(data)

    def screenshot(self, path):
        """The page's viewport as a PNG file at `path`."""
        data = self.command("WebDriver:TakeScreenshot", full=False)
        data = data.get("value") if isinstance(data, dict) else data
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        if self._socket is not None:
            try:
                self.command("Marionette:Quit")
            except (MarionetteError, OSError):
                pass
            self._socket.close()
            self._socket = None
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
