// The browser's side of the display and of MS-DOS: the canvas, the key
// events and taps, the sleep that a key event ends, the local time, standard
// output on the page, full screen and the screen wake lock. The C++ side
// (display.cpp, browser_dos.cpp) calls these; nothing here calls into the
// program, so that a key event that arrives while the program sleeps only
// queues the key and wakes the sleep.
//
// A tap or click on the picture is the Enter key (1C0Dh). Two within the
// double-tap interval switch full screen and are no key, so a single one
// counts only once that interval has passed; a long press is still one key.
//
// The page's state, for a person's devtools and for the tests, is
// window.velmox: phase ("starting", "running", "ended"), characterWrites,
// waitingForKey, firstPictureAt, keysTaken, taps, sleeps, exitStatus,
// wakeLock ("none", "asked", "held", "refused", "released"), worker (the
// service worker that keeps the page offline: "none" opened from disk,
// "asked", "registered", "refused").

var VelmoxLibrary = {
  $Velmox: {
    state: {
      phase: 'starting',
      characterWrites: 0,
      waitingForKey: false,
      firstPictureAt: null,
      keysTaken: 0,
      taps: 0,
      sleeps: 0,
      exitStatus: null,
      wakeLock: 'none',
      worker: 'none',
    },
    keys: [],
    wake: null,
    canvas: null,
    context: null,
    image: null,
    line: [],
    output: null,
    streaming: false,
    lock: null,
    tapTimer: null,

    wakeUp: function() {
      if (Velmox.wake !== null) Velmox.wake();
    },

    doubleTapInterval: 300,

    pushKey: function(event) {
      Velmox.keys.push(event);
      Velmox.wakeUp();
    },

    // One tap waits out the double-tap interval before it is a key; a second
    // one within it makes the pair a switch of full screen instead.
    onPointerUp: function(event) {
      if (!event.isPrimary || event.button > 0) return;
      event.preventDefault();
      if (Velmox.tapTimer !== null) {
        clearTimeout(Velmox.tapTimer);
        Velmox.tapTimer = null;
        Velmox.toggleFullScreen();
        return;
      }
      Velmox.tapTimer = setTimeout(function() {
        Velmox.tapTimer = null;
        if (Velmox.state.phase === 'ended') return;
        Velmox.state.taps++;
        Velmox.pushKey({code: 'Enter', key: 'Enter', flags: 0});
      }, Velmox.doubleTapInterval);
    },

    // The screen is kept on from the start of the stream to its end, and
    // asked for again when the page is shown again: a hidden page loses it.
    holdWakeLock: function() {
      if (!navigator.wakeLock || Velmox.lock !== null || document.hidden) return;
      Velmox.state.wakeLock = 'asked';
      var asked = navigator.wakeLock.request('screen').then(
          function(sentinel) {
            if (Velmox.lock !== asked) {
              sentinel.release().catch(function() {});
              return null;
            }
            Velmox.state.wakeLock = 'held';
            sentinel.addEventListener('release', function() {
              if (Velmox.lock !== asked) return;
              Velmox.lock = null;
              Velmox.state.wakeLock = 'released';
            });
            return sentinel;
          },
          function() {
            if (Velmox.lock !== asked) return null;
            Velmox.lock = null;
            Velmox.state.wakeLock = 'refused';
            return null;
          });
      Velmox.lock = asked;
    },

    releaseWakeLock: function() {
      var lock = Velmox.lock;
      Velmox.lock = null;
      if (lock === null) return;
      Velmox.state.wakeLock = 'released';
      lock.then(function(sentinel) {
        if (sentinel) sentinel.release().catch(function() {});
      });
    },

    onVisibilityChange: function() {
      if (document.hidden) {
        Velmox.releaseWakeLock();
      } else if (Velmox.streaming) {
        Velmox.holdWakeLock();
      }
    },

    // What the program writes to standard output, on the page at once;
    // the console gets it a line at a time, and a partial line before the
    // program sleeps, since that may be a prompt.
    flushConsoleLine: function() {
      if (Velmox.line.length === 0) return;
      console.log(String.fromCharCode.apply(null, Velmox.line));
      Velmox.line = [];
    },

    // The run is over: no more keys, the screen may sleep, and the page
    // offers to run the demo again.
    showEnded: function() {
      Velmox.keys = [];
      Velmox.streaming = false;
      Velmox.releaseWakeLock();
      if (Velmox.state.phase === 'ended') return;
      Velmox.state.phase = 'ended';
      document.body.classList.add('ended');
      var again = document.getElementById('again');
      if (again) again.focus();
    },

    toggleFullScreen: function() {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function() {});
      } else if (document.documentElement.requestFullscreen) {
        document.documentElement.requestFullscreen().catch(function() {});
      }
    },

    // Served (never opened from disk), the page can be installed and kept
    // for use offline: the manifest that a browser installs it by and the
    // service worker that keeps it, both beside the page and named relative
    // to it, so that any host, port and path fit.
    offerInstall: function() {
      if (location.protocol !== 'http:' && location.protocol !== 'https:') return;
      var manifest = document.createElement('link');
      manifest.rel = 'manifest';
      manifest.href = 'velmox.webmanifest';
      document.head.appendChild(manifest);
      if (!navigator.serviceWorker) return;
      Velmox.state.worker = 'asked';
      navigator.serviceWorker.register('service_worker.js').then(
          function() {
            Velmox.state.worker = 'registered';
          },
          function() {
            Velmox.state.worker = 'refused';
          });
    },

    // The largest 4:3 box in whole device pixels that the page allows within
    // the safe area (the body's padding), centred by the page's own layout.
    layout: function() {
      var canvas = Velmox.canvas;
      var ratio = window.devicePixelRatio || 1;
      var note = document.getElementById('note');
      var room = note && !document.fullscreenElement ? note.offsetHeight : 0;
      if (Velmox.output !== null) room += Velmox.output.offsetHeight;
      var body = getComputedStyle(document.body);
      var insetWidth = parseFloat(body.paddingLeft) + parseFloat(body.paddingRight);
      var insetHeight = parseFloat(body.paddingTop) + parseFloat(body.paddingBottom);
      var width = Math.floor((window.innerWidth - insetWidth) * ratio);
      var height = Math.floor((window.innerHeight - insetHeight - room) * ratio);
      var rows = Math.max(3, Math.floor(Math.min(height, width * 3 / 4) / 3) * 3);
      canvas.style.width = (rows * 4 / 3 / ratio) + 'px';
      canvas.style.height = (rows / ratio) + 'px';
    },

    // Letting go of Alt ends a code typed with Alt on the keypad.
    onKeyUp: function(event) {
      if (Velmox.state.phase === 'ended') return;
      if (event.code !== 'AltLeft' && event.code !== 'AltRight') return;
      event.preventDefault();
      Velmox.pushKey({code: event.code, key: event.key, flags: 16});
    },

    // The picture as Print Screen keeps it: the canvas at 1600 x 1200, each
    // pixel a 5 x 6 block in its exact colours (no smoothing), downloaded
    // as a PNG named by the date and time.
    savePicture: function() {
      var big = document.createElement('canvas');
      big.width = 1600;
      big.height = 1200;
      var context = big.getContext('2d', {alpha: false});
      if (!context || !Velmox.canvas) return;
      context.imageSmoothingEnabled = false;
      context.drawImage(Velmox.canvas, 0, 0, big.width, big.height);
      var now = new Date();
      var two = function(n) { return (n < 10 ? '0' : '') + n; };
      var name = 'velmox-' + now.getFullYear() + '-' + two(now.getMonth() + 1) + '-' +
          two(now.getDate()) + '-' + two(now.getHours()) + '-' + two(now.getMinutes()) + '-' +
          two(now.getSeconds()) + '.png';
      big.toBlob(function(blob) {
        if (!blob) return;
        var link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        Velmox.state.pictures = (Velmox.state.pictures || 0) + 1;
        setTimeout(function() { URL.revokeObjectURL(link.href); }, 60000);
      }, 'image/png');
    },

    onKeyDown: function(event) {
      if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
        event.preventDefault();
        if (!event.repeat) Velmox.toggleFullScreen();
        return;
      }
      if (Velmox.state.phase === 'ended') return;
      // A focused control of the page (the full-screen button) keeps the
      // keys that work it.
      if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) {
        return;
      }
      event.preventDefault();
      Velmox.pushKey({
        code: event.code,
        key: event.key,
        flags: (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
            (event.metaKey ? 8 : 0) | (event.repeat ? 32 : 0),
      });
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
    Velmox.output = document.getElementById('output');
    // A browser without a 2D canvas cannot show the picture: the mode switch
    // then fails as on a PC without a VGA.
    Velmox.context = canvas.getContext('2d', {alpha: false}) || null;
    if (Velmox.context !== null) {
      Velmox.image = Velmox.context.createImageData(canvas.width, canvas.height);
    }
    canvas.addEventListener('pointerup', Velmox.onPointerUp);
    canvas.addEventListener('contextmenu', function(event) {
      event.preventDefault();
    });
    var full = document.getElementById('full');
    // A click leaves no focus on the button, so Enter and Space stay the
    // demo's keys.
    if (full) {
      full.addEventListener('click', function(event) {
        Velmox.toggleFullScreen();
        if (event.detail > 0) full.blur();
      });
    }
    var save = document.getElementById('save');
    if (save) {
      save.addEventListener('click', function(event) {
        Velmox.savePicture();
        if (event.detail > 0) save.blur();
      });
    }
    // Where no element can go full screen (an iPhone), the note says how
    // the home screen does it instead.
    if (!document.documentElement.requestFullscreen) document.body.classList.add('no-full-screen');
    Velmox.offerInstall();
    document.addEventListener('visibilitychange', Velmox.onVisibilityChange);
    window.addEventListener('resize', Velmox.layout);
    document.addEventListener('fullscreenchange', Velmox.layout);
    Velmox.layout();
  },

  // Print Screen in the page: the machine asks once the picture is shown.
  velmox_browser_save_picture__deps: ['$Velmox'],
  velmox_browser_save_picture: function() {
    Velmox.savePicture();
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
    Velmox.showEnded();
  },

  velmox_browser_ended__deps: ['$Velmox'],
  velmox_browser_ended: function(status) {
    Velmox.flushConsoleLine();
    Velmox.showEnded();
    Velmox.state.exitStatus = status;
  },

  // The next key event into the two buffers (UTF-8, NUL-terminated); its
  // flags (1 Shift, 2 Ctrl, 4 Alt, 8 Meta, 16 a key let go, 32 a key held
  // that repeats), or -1 when none
  // waits. The first key taken while the picture shows starts the stream.
  velmox_browser_next_key__deps: ['$Velmox'],
  velmox_browser_next_key: function(code, codeSize, key, keySize) {
    var event = Velmox.keys.shift();
    if (event === undefined) return -1;
    stringToUTF8(event.code, code, codeSize);
    stringToUTF8(event.key, key, keySize);
    Velmox.state.keysTaken++;
    // Print Screen alone saves the picture and is no key (Ctrl+PrtSc is one).
    var saves = event.code === 'PrintScreen' && (event.flags & 6) === 0;
    if (Velmox.state.phase === 'running' && !Velmox.streaming && !saves) {
      Velmox.streaming = true;
      Velmox.holdWakeLock();
    }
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
      Velmox.flushConsoleLine();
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

  // Standard output: on the page beneath the picture as it comes, and whole
  // lines to the page's console; a line end is 13, 10 and shows as one.
  velmox_browser_write__deps: ['$Velmox'],
  velmox_browser_write: function(bytes, length) {
    var text = '';
    for (var i = 0; i < length; ++i) {
      var byte = HEAPU8[bytes + i];
      if (byte === 10) {
        text += '\n';
        console.log(String.fromCharCode.apply(null, Velmox.line));
        Velmox.line = [];
      } else if (byte !== 13) {
        text += String.fromCharCode(byte);
        Velmox.line.push(byte);
      }
    }
    if (Velmox.output !== null && text.length > 0) {
      Velmox.output.textContent += text;
      Velmox.output.hidden = false;
      Velmox.layout();
    }
  },

  velmox_browser_diagnostic: function(text) {
    console.error(UTF8ToString(text));
  },
};

mergeInto(LibraryManager.library, VelmoxLibrary);
