#!/usr/bin/env bash
# Keys typed with XTEST (xdotool) into real terminals on a private Xvfb, with
# no DISPLAY for velmox: xterm as Debian sets it up (no resources changed),
# which velmox asks for modifyOtherKeys and meta-sends-escape, and kitty,
# which it asks for its keyboard protocol. Keys that the PC drops but a
# terminal of itself would send as characters (Ctrl+1, Ctrl+=, Ctrl+comma),
# and keys that send nothing on the PC (Shift alone, Print Screen alone) do
# not end the title's wait: the screen stays the title, pixel for pixel. A
# key the PC takes ends it (Ctrl+-, and in kitty Alt with keypad 6 and 5,
# the code 65). The terminal is then asked its keyboard modes (kitty's flags,
# XTQMODKEYS, DECRQM 1036) after a normal end, a run error (the keyboard,
# another pseudo-terminal, hangs up), SIGTERM, and a stop and continue: each time they are as before the run. After the stop
# and continue, Ctrl+1 still ends nothing: the modes were set again.
# Print Screen, which kitty reports with its keyboard protocol, saves a PNG
# in $XDG_PICTURES_DIR equal to the title at 1600 x 1200 (read by Pillow,
# tests/e2e/kept_picture_check.py), tells where in the terminal's title and
# puts the title back a few seconds later; held, it saves one picture, not
# one a repeat; xterm does not report the key, and nothing is saved.
# Usage: terminal_keys_test.sh path/to/velmox
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick, python3 with Pillow or
# both terminals are missing.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox}")"
here="$(dirname "$(realpath "$0")")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
skip_without "the terminal keys end-to-end test" Xvfb xdotool import compare python3
skip_without_pillow
if ! command -v xterm >/dev/null 2>&1 && ! command -v kitty >/dev/null 2>&1; then
  echo "SKIP: neither xterm nor kitty is installed"
  exit 77
fi

begin_e2e keys
start_xvfb "$work" -noreset || exit 1

# Asks the terminal its keyboard modes (kitty's flags on both screens) and
# prints the answers, device attributes left out.
cat >"$work/modes.py" <<'PY'
import os, select, sys, termios, time, tty
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)
try:
    # kitty keeps its flags per screen: asked on the alternate screen too.
    os.write(fd, b"\x1b[?u\x1b[?4m\x1b[?1036$p\x1b[?1049h\x1b[?u\x1b[?1049l\x1b[c")
    got = b""
    end = time.monotonic() + 5
    while not (b"\x1b[?6" in got and got.endswith(b"c")) and time.monotonic() < end:
        if select.select([fd], [], [], 0.1)[0]:
            got += os.read(fd, 1024)
finally:
    termios.tcsetattr(fd, termios.TCSANOW, saved)
print(repr(got[: got.rfind(b"\x1b[?6")]))
PY

# A run error on the terminal: velmox draws on it and reads its keys from
# another pseudo-terminal, which hangs up once the file HANG_UP exists.
cat >"$work/hang_up.py" <<'PY'
import os, sys, time
pid_file, hang_up, velmox = sys.argv[1:4]
master, slave = os.openpty()
pid = os.fork()
if pid == 0:
    os.dup2(slave, 0)
    os.close(master)
    os.close(slave)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    os.execve(velmox, [velmox], env)
os.close(slave)
with open(pid_file, "w") as f:
    f.write("%d\n" % pid)
while not os.path.exists(hang_up):
    time.sleep(0.05)
os.close(master)
_, status = os.waitpid(pid, 0)
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
PY

# The pane: the modes, then one run of velmox per name once the test says
# go, each followed by the modes again. velmox keeps its pictures in the
# run's own folder.
cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
dir=$1
velmox=$2
shift 2
ulimit -c 0
python3 "$dir/../modes.py" >"$dir/before"
for run in "$@"; do
  while [ ! -f "$dir/go-$run" ]; do sleep 0.05; done
  if [ "$run" = error ]; then
    python3 "$dir/../hang_up.py" "$dir/pid-$run" "$dir/hang-up" "$velmox" 2>"$dir/stderr-$run"
  else
    sh -c 'echo $$ >"$0"; exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$2" XDG_CONFIG_HOME="$2/.config" "$1"' \
      "$dir/pid-$run" "$velmox" "$dir/home" 2>"$dir/stderr-$run"
  fi
  echo $? >"$dir/status-$run"
  python3 "$dir/../modes.py" >"$dir/after-$run"
done
exec sleep 600
PANE
chmod +x "$work/pane.sh"

shot() { import -window "$window" "$1" 2>/dev/null; }
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
press() { xdotool windowfocus --sync "$window" 2>/dev/null || true; xdotool "$@" 2>/dev/null; }

# Waits until the run `run` shows a screen that holds still (the title),
# kept in title-$run.png.
wait_for_title() {
  local run=$1
  wait_for "velmox to start" "[[ -s '$dir/pid-$run' ]]" || return 1
  sleep 1
  # shellcheck disable=SC2317 # run by wait_for
  still() {
    shot "$dir/title-$run.png" && sleep 0.5 && shot "$dir/again.png" &&
      [[ "$(differing "$dir/title-$run.png" "$dir/again.png")" == 0 ]]
  }
  wait_for "the title" still
}

# Whether the screen is still the title of run `run`.
still_title() {
  shot "$dir/now.png" && [[ "$(differing "$dir/title-$run.png" "$dir/now.png")" == 0 ]]
}

# The end of run `run`: its status, and the modes as before.
check_end() {
  local run=$1 expected=$2
  wait_for "velmox to end ($run)" "[[ -s '$dir/after-$run' ]]" || return
  local status
  status="$(cat "$dir/status-$run")"
  [[ "$status" == "$expected" ]] ||
    fail "$run: exit status $status, not $expected: $(cat "$dir/stderr-$run")"
  [[ "$(cat "$dir/after-$run")" == "$(cat "$dir/before")" ]] ||
    fail "$run: the keyboard modes were $(cat "$dir/before"), now $(cat "$dir/after-$run")"
}

# Keys the PC drops, each tried on the title.
dropped_keys() {
  local key
  for key in ctrl+1 ctrl+equal ctrl+comma Shift_L Print; do
    press key "$key"
    sleep 0.5
    still_title || fail "$key ended the title's wait"
  done
}

title_says() { [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "$1" ]]; }

# After Print Screen on the title: in a terminal that reports the key
# (`reported` yes), one PNG equal to the title, named in the terminal's title,
# which is put back a few seconds later; elsewhere no file.
check_saved() {
  local reported=$1 before=$2
  if [[ "$reported" != yes ]]; then
    sleep 1
    ! compgen -G "$dir/pictures/*" >/dev/null || fail "a picture saved: $(ls "$dir/pictures")"
    return
  fi
  wait_for "the picture" "compgen -G '$dir/pictures/velmox-*.png' >/dev/null" || return
  local png
  png="$(compgen -G "$dir/pictures/velmox-*.png")"
  "$python" "$here/kept_picture_check.py" png "$png" "$here/../golden/title.png" 1600x1200 ||
    fail "the screenshot"
  local note="screenshot saved: $png"
  wait_for "the terminal's title to say where it went" 'title_says "$note"' || return
  wait_for "the terminal's title to come back" 'title_says "$before"' || return
  # Held past the X server's repeat delay, the key saves one picture: the
  # repeats the terminal reports save nothing more.
  press keydown Print
  sleep 1.5
  xdotool keyup Print 2>/dev/null
  wait_for "the picture of the key held" \
    "[[ \$(compgen -G '$dir/pictures/velmox-*.png' | wc -l) -ge 2 ]]" || return
  sleep 1
  local count
  count="$(compgen -G "$dir/pictures/velmox-*.png" | wc -l)"
  [[ "$count" == 2 ]] || fail "Print Screen held saved $((count - 1)) pictures"
  wait_for "the terminal's title to come back" 'title_says "$before"'
}

# Runs the cases in terminal `name` (window class `class`); `taken` is the
# xdotool command of a key the PC takes; `reported` whether the terminal
# reports Print Screen; the terminal's command follows.
run_in() {
  local name=$1 class=$2 taken=$3 reported=$4
  shift 4
  scenario=$name
  dir="$work/$name"
  mkdir -p "$dir/home/.config" "$dir/pictures"
  printf 'XDG_PICTURES_DIR="%s"\n' "$dir/pictures" >"$dir/home/.config/user-dirs.dirs"
  start_terminal "$name" "$class" "[[ -s '$dir/before' ]]" "$dir/terminal.log" \
    "$@" "$work/pane.sh" "$dir" "$velmox" keys error term stop || return 1
  echo "  $name's keyboard modes before: $(cat "$dir/before")"
  local failures_before=$failures

  # Keys: the dropped ones end nothing, the taken one ends the title.
  : >"$dir/go-keys"
  run=keys
  if wait_for_title keys; then
    local before_title
    before_title="$(xdotool getwindowname "$window" 2>/dev/null)"
    dropped_keys
    check_saved "$reported" "$before_title"
    # shellcheck disable=SC2086 # the command is a list of words
    press $taken
    local changed=""
    for _ in $(seq 50); do
      if ! still_title; then
        changed=1
        break
      fi
      sleep 0.1
    done
    [[ -n "$changed" ]] || fail "'$taken' did not end the title's wait"
    sleep 0.5
    press key q
  fi
  check_end keys 0

  # A run error on the title: the keyboard hangs up.
  : >"$dir/go-error"
  run=error
  if wait_for_title error; then
    : >"$dir/hang-up"
  fi
  check_end error 1
  grep -q "hung up" "$dir/stderr-error" || fail "error: $(cat "$dir/stderr-error")"

  # SIGTERM on the title.
  : >"$dir/go-term"
  run=term
  if wait_for_title term; then
    kill -TERM "$(cat "$dir/pid-term")"
  fi
  check_end term $((128 + $(kill -l TERM)))

  # A stop and continue: the modes are set again.
  : >"$dir/go-stop"
  run=stop
  if wait_for_title stop; then
    kill -TSTP "$(cat "$dir/pid-stop")"
    sleep 1
    kill -CONT "$(cat "$dir/pid-stop")"
    sleep 1
    # The title is drawn anew: its picture again.
    wait_for_title stop
    press key ctrl+1
    sleep 0.5
    still_title || fail "ctrl+1 ended the title's wait after a stop and continue"
    press key space
    sleep 1
    press key q
  fi
  check_end stop 0

  kill "$terminal_pid" 2>/dev/null || true
  wait "$terminal_pid" 2>/dev/null || true
  terminal_pid=""
  ((failures == failures_before)) && echo "ok [$name]"
}

ran=0
if command -v xterm >/dev/null 2>&1; then
  run_in xterm xterm "key ctrl+minus" no xterm -geometry 100x40+0+0 -e && ran=$((ran + 1))
else
  echo "SKIP [xterm]: xterm is not installed"
fi
if command -v kitty >/dev/null 2>&1; then
  LIBGL_ALWAYS_SOFTWARE=1 run_in kitty kitty "keydown alt key KP_6 KP_5 keyup alt" yes kitty \
    --config NONE -o remember_window_size=no -o initial_window_width=1000 \
    -o initial_window_height=800 && ran=$((ran + 1))
else
  echo "SKIP [kitty]: kitty is not installed"
fi

if ((failures == 0 && ran == 0)); then
  echo "SKIP: no terminal started here"
  exit 77
fi
finish "terminal keys end-to-end test passed"
