// The browser's side of the display and of MS-DOS: the canvas, the key
// events, the sleep that a key event ends, the local time and the page's
// console. The C++ side (display.cpp, browser_dos.cpp) calls these; nothing
// here calls into the program, so that a key event that arrives while the
// program sleeps only queues the key and wakes the sleep.
//
// The page's state, for a person's devtools and for the tests, is
// window.velmox: phase ("starting", "running", "ended"), characterWrites,
// waitingForKey, firstPictureAt, keysTaken, sleeps, exitStatus.

var VelmoxLibrary = {
  $Velmox: {
    state: {
      phase: 'starting',
      characterWrites: 0,
      waitingForKey: false,
      firstPictureAt: null,
      keysTaken: 0,
      sleeps: 0,
      exitStatus: null,
    },
    keys: [],
    wake: null,
    canvas: null,
    context: null,
    image: null,
    line: [],

    wakeUp: function() {
      if (Velmox.wake !== null) Velmox.wake();
    },

    toggleFullScreen: function() {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function() {});
      } else if (document.documentElement.requestFullscreen) {
        document.documentElement.requestFullscreen().catch(function() {});
      }
    },

    // The largest 4:3 box in whole device pixels that the page allows,
    // centred by the page's own layout.
    layout: function() {
      var canvas = Velmox.canvas;
      var ratio = window.devicePixelRatio || 1;
      var note = document.getElementById('note');
      var room = note && !document.fullscreenElement ? note.offsetHeight : 0;
      var width = Math.floor(window.innerWidth * ratio);
      var height = Math.floor((window.innerHeight - room) * ratio);
      var rows = Math.max(3, Math.floor(Math.min(height, width * 3 / 4) / 3) * 3);
      canvas.style.width = (rows * 4 / 3 / ratio) + 'px';
      canvas.style.height = (rows / ratio) + 'px';
    },

    // Letting go of Alt ends a code typed with Alt on the keypad.
    onKeyUp: function(event) {
      if (Velmox.state.phase === 'ended') return;
      if (event.code !== 'AltLeft' && event.code !== 'AltRight') return;
      event.preventDefault();
      Velmox.keys.push({code: event.code, key: event.key, flags: 16});
      Velmox.wakeUp();
    },

    onKeyDown: function(event) {
      if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
        event.preventDefault();
        if (!event.repeat) Velmox.toggleFullScreen();
        return;
      }
      if (Velmox.state.phase === 'ended') return;
      event.preventDefault();
      Velmox.keys.push({
        code: event.code,
        key: event.key,
        flags: (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
            (event.metaKey ? 8 : 0),
      });
      Velmox.wakeUp();
    },
  },

  // Listens for keys from the start, so that keys typed before the picture
  // comes wait in the queue as on a PC.
  velmox_browser_start__deps: ['$Velmox'],
  velmox_browser_start: function() {
    window.velmox = Velmox.state;
    window.addEventListener('keydown', Velmox.onKeyDown, true);
    window.addEventListener('keyup', Velmox.onKeyUp, true);
    var canvas = document.getElementById('screen');
    Velmox.canvas = canvas;
    Velmox.context = canvas.getContext('2d', {alpha: false});
    Velmox.image = Velmox.context.createImageData(canvas.width, canvas.height);
    canvas.addEventListener('dblclick', function(event) {
      event.preventDefault();
      Velmox.toggleFullScreen();
    });
    window.addEventListener('resize', Velmox.layout);
    document.addEventListener('fullscreenchange', Velmox.layout);
    Velmox.layout();
  },

  velmox_browser_can_show__deps: ['$Velmox'],
  velmox_browser_can_show: function() {
    return Velmox.context !== null ? 1 : 0;
  },

  velmox_browser_open__deps: ['$Velmox'],
  velmox_browser_open: function() {
    Velmox.state.phase = 'running';
    document.body.classList.remove('ended');
    Velmox.layout();
  },

  // The rectangle x, y, w, h of the 320 x 200 RGBA picture at `pixels`.
  velmox_browser_put__deps: ['$Velmox'],
  velmox_browser_put: function(pixels, x, y, w, h) {
    var width = Velmox.canvas.width;
    var data = Velmox.image.data;
    for (var row = y; row < y + h; ++row) {
      var at = (row * width + x) * 4;
      data.set(HEAPU8.subarray(pixels + at, pixels + at + w * 4), at);
    }
    Velmox.context.putImageData(Velmox.image, 0, 0, x, y, w, h);
    if (Velmox.state.firstPictureAt === null) Velmox.state.firstPictureAt = performance.now();
  },

  velmox_browser_progress__deps: ['$Velmox'],
  velmox_browser_progress: function(characterWrites) {
    Velmox.state.characterWrites = characterWrites;
  },

  // The screen given back: black, and the page offers to run the demo again.
  velmox_browser_close__deps: ['$Velmox'],
  velmox_browser_close: function() {
    Velmox.context.fillStyle = '#000';
    Velmox.context.fillRect(0, 0, Velmox.canvas.width, Velmox.canvas.height);
    Velmox.image = Velmox.context.createImageData(Velmox.canvas.width, Velmox.canvas.height);
    Velmox.keys = [];
    Velmox.state.phase = 'ended';
    document.body.classList.add('ended');
    var again = document.getElementById('again');
    if (again) again.focus();
  },

  velmox_browser_ended__deps: ['$Velmox'],
  velmox_browser_ended: function(status) {
    Velmox.state.exitStatus = status;
  },

  // The next key event into the two buffers (UTF-8, NUL-terminated); its
  // flags (1 Shift, 2 Ctrl, 4 Alt, 8 Meta, 16 a key let go), or -1 when none
  // waits.
  velmox_browser_next_key__deps: ['$Velmox'],
  velmox_browser_next_key: function(code, codeSize, key, keySize) {
    var event = Velmox.keys.shift();
    if (event === undefined) return -1;
    stringToUTF8(event.code, code, codeSize);
    stringToUTF8(event.key, key, keySize);
    Velmox.state.keysTaken++;
    return event.flags;
  },

  // Sleeps for `milliseconds` (for ever when negative), or until a key event.
  velmox_browser_wait__deps: ['$Velmox'],
  velmox_browser_wait: function(milliseconds) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (Velmox.keys.length > 0) {
        wakeUp();
        return;
      }
      var timer = null;
      Velmox.state.sleeps++;
      Velmox.state.waitingForKey = milliseconds < 0;
      Velmox.wake = function() {
        if (timer !== null) clearTimeout(timer);
        Velmox.wake = null;
        Velmox.state.waitingForKey = false;
        wakeUp();
      };
      if (milliseconds >= 0) timer = setTimeout(Velmox.wake, milliseconds);
    });
  },

  // Milliseconds since local midnight, with their fraction.
  velmox_browser_local_time: function() {
    var now = performance.timeOrigin + performance.now();
    var date = new Date(now);
    var whole = ((date.getHours() * 60 + date.getMinutes()) * 60 + date.getSeconds()) * 1000;
    return whole + (now % 1000);
  },

  // Standard output: whole lines to the page's console, line ends dropped.
  velmox_browser_write__deps: ['$Velmox'],
  velmox_browser_write: function(bytes, length) {
    for (var i = 0; i < length; ++i) {
      var byte = HEAPU8[bytes + i];
      if (byte === 10) {
        console.log(String.fromCharCode.apply(null, Velmox.line));
        Velmox.line = [];
      } else if (byte !== 13) {
        Velmox.line.push(byte);
      }
    }
  },

  velmox_browser_diagnostic: function(text) {
    console.error(UTF8ToString(text));
  },
};

mergeInto(LibraryManager.library, VelmoxLibrary);
