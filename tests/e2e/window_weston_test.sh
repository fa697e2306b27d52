#!/usr/bin/env bash
# The window on Wayland alone: weston with its own XDG_RUNTIME_DIR and socket,
# and no DISPLAY for velmox.
# - Under weston's headless backend, which offers no seat, the run does not
#   crash: the report on standard output, status 5, and one line on standard
#   error giving the reason.
# - Under weston's X11 backend inside a private Xvfb, with its desktop shell
#   (a plain background, no panel and no animations, so that whatever is not
#   background is the window) and with its kiosk shell (one 640 x 480 output
#   that the window fills), `velmox --window` started half a second and five
#   seconds after weston, RUNS times each (10 unless set). The window's
#   picture, sampled back down to 320 x 200, is the golden title exactly:
#   under the desktop shell one second after the window first shows, under
#   the kiosk shell (whose background is as black as the picture's) once it
#   shows. Then the first run of each kind takes a key to start the stream
#   and the next key to end with status 0; the second under the desktop shell
#   is closed by its title bar's close button (the toplevel's close), status
#   0; every other run has weston killed under the window: status 1 and the
#   one line
#   "velmox: the connection to the desktop was lost".
# Screenshots for a person to look at are left in OUTPUT_DIR.
# Usage: window_weston_test.sh path/to/velmox path/to/golden OUTPUT_DIR
# Exits 77 (skipped) when weston, Xvfb, xdotool, xwininfo or ImageMagick is missing.
set -uo pipefail

usage="usage: $0 path/to/velmox path/to/golden OUTPUT_DIR"
velmox="$(realpath "${1:?$usage}")"
golden="$(realpath "${2:?$usage}")"
output="${3:?$usage}"
for tool in weston Xvfb xdotool xwininfo import convert compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed, the Wayland end-to-end test cannot run"
    exit 77
  fi
done
mkdir -p "$output"

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e weston
weston_pid=""
trap '[[ -z "$weston_pid" ]] || kill "$weston_pid" 2>/dev/null; end_e2e' EXIT

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
wayland_socket="velmox-$$"

# Starts weston with the given arguments on our socket, and waits for it.
start_weston() {
  weston --socket="$wayland_socket" --idle-time=0 "$@" >"$work/weston.log" 2>&1 &
  weston_pid=$!
  wait_for "weston" "[[ -S '$XDG_RUNTIME_DIR/$wayland_socket' ]]" || {
    sed 's/^/  | /' "$work/weston.log"
    finish
  }
}
stop_weston() {
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  weston_pid=""
  rm -f "$XDG_RUNTIME_DIR/$wayland_socket" "$XDG_RUNTIME_DIR/$wayland_socket.lock"
}
# velmox on Wayland alone, in the background; its status lands in the work folder.
start_velmox() {
  rm -f "$work/status"
  (
    ulimit -c 0
    env -u DISPLAY WAYLAND_DISPLAY="$wayland_socket" timeout 60 "$velmox" --window \
      </dev/null >"$work/out" 2>"$work/err"
    echo $? >"$work/status"
  ) &
}

scenario="headless weston, no seat"
start_weston --backend=headless-backend.so
start_velmox
if wait_for "velmox to end" "[[ -s '$work/status' ]]"; then
  status="$(cat "$work/status")"
  [[ "$status" == 5 ]] || fail "status $status, not 5: $(cat "$work/err")"
  report=$'\r\nIllegal function call in module VELMOX   at address 0E5F:0041\r\n'
  [[ "$(cat "$work/out"; echo .)" == "$report." ]] || fail "standard output: $(od -c "$work/out")"
  [[ "$(wc -l <"$work/err")" == 1 ]] && grep -q 'no seat' "$work/err" ||
    fail "standard error does not give the reason: $(cat "$work/err")"
fi
stop_weston

# -noreset: the test polls the server with short-lived clients, and a bare
# server resets whenever its last client leaves, refusing connections for a
# moment; a terminal (or compositor) connecting then would not start. Only
# the window test keeps the resets, which velmox itself must ride out.
start_xvfb "$work" -noreset || finish

# The desktop shell's background, and a setting with nothing else on it.
background='#00C000'
cat >"$work/weston.ini" <<'INI'
[shell]
background-color=0xff00c000
panel-position=none
startup-animation=none
animation=none
close-animation=none
INI

output_window=""
find_output() {
  output_window="$(xwininfo -root -children | awk '/"Weston Compositor/ {print $1; exit}')"
  [[ -n "$output_window" ]]
}
# A screenshot of weston's output in `name`.png.
shoot() { import -window "$output_window" "$1.png" 2>/dev/null; }
# Puts weston's pointer at `x` `y` of the output. Its X11 backend moves the
# pointer by the X pointer's moves, held within the output: to the far corner
# and back to the near one puts it at 0 0 wherever it was. (A button goes in
# through XTEST: weston 10 stops on a button event that xdotool sends to its
# window.)
point_at() {
  xdotool mousemove --window "$output_window" 1023 767 mousemove --window "$output_window" 0 0 \
    mousemove --window "$output_window" "$1" "$2"
}
# Moves weston's pointer to the output's bottom right corner; says whether
# it is gone from the output's top left.
pointer_away() {
  point_at 1023 767
  shoot "$work/pointer" &&
    [[ "$(convert "$work/pointer.png" -crop 32x32+0+0 -fill black -opaque "$background" \
      -fill white +opaque black -format '%[fx:mean*w*h]' info:)" == 0 ]]
}
# Whether the output shows anything but the background (weston's pointer is
# moved to its bottom right corner, where all but one pixel of it is off the
# output, before velmox starts).
window_shows() {
  shoot "$work/map" || return 1
  [[ "$(convert "$work/map.png" -fill black -opaque "$background" -fill white +opaque black \
    -format '%[fx:mean*w*h]' info:)" != [01] ]]
}
# The window's picture in `name`.png: on the desktop, the box of pure black
# pixels (the picture's black border; the decorations and their shadow are
# not pure black), which must be 640 x 480; each framebuffer pixel read at
# its centre in `name`.sampled.png.
picture() {
  local name=$1
  shoot "$name" || return 1
  if [[ "$shell" == desktop ]]; then
    local box
    box="$(convert "$name.png" -fill white +opaque '#000000' -format '%@' info:)"
    [[ "$box" == 640x480+* ]] || return 1
    convert "$name.png" -crop "$box" +repage "$name.png"
  fi
  convert "$name.png" -sample '320x200!' "$name.sampled.png"
}
shows_title() { picture "$1" && [[ "$(differing "$1.sampled.png" "$golden/title.png")" == 0 ]]; }
press() { xdotool windowfocus "$output_window" 2>/dev/null; xdotool key --window "$output_window" "$1"; }

# One run: weston with `shell`, velmox `delay` seconds after it, the title,
# then the run's ending (keys, close, lost).
run_once() {
  local delay=$1 ending=$2
  if [[ "$shell" == desktop ]]; then
    start_weston --backend=x11-backend.so --config="$work/weston.ini" --width=1024 --height=768
  else
    start_weston --backend=x11-backend.so --shell=kiosk-shell.so --width=640 --height=480
  fi
  wait_for "weston's output on $DISPLAY" find_output || return
  [[ "$shell" != desktop ]] || wait_for "weston's pointer in the corner" pointer_away || return
  sleep "$delay"
  start_velmox
  if [[ "$shell" == desktop ]]; then
    wait_for "the window to show" window_shows || return
    sleep 1
    if ! shows_title "$work/title"; then
      cp "$work/title.png" "$output/weston_${shell}_not_title.png"
      fail "one second after the window showed, not the title (in weston_${shell}_not_title.png)"
    fi
  else
    wait_for "the title, pixel for pixel" "shows_title '$work/title'" || return
  fi
  cp "$work/title.png" "$output/weston_${shell}_title.png"
  local expected=1
  case "$ending" in
    keys)
      press space
      not_title() { picture "$work/stream" && [[ "$(differing "$work/stream.sampled.png" "$golden/title.png")" != 0 ]]; }
      wait_for "the stream to start" not_title || return
      sleep 1
      picture "$work/later"
      cp "$work/later.png" "$output/weston_${shell}_stream.png"
      [[ "$(differing "$work/stream.sampled.png" "$work/later.sampled.png")" != 0 ]] ||
        fail "the stream does not go on: the picture did not change in a second"
      press space
      expected=0
      ;;
    close)
      # The close button, at the right end of the title bar above the picture.
      local box
      shoot "$work/whole"
      box="$(convert "$work/whole.png" -fill white +opaque '#000000' -format '%@' info:)"
      point_at $(($(cut -d+ -f2 <<<"$box") + 640 - 14)) $(($(cut -d+ -f3 <<<"$box") - 12))
      sleep 0.3
      xdotool click 1
      expected=0
      ;;
    lost)
      kill "$weston_pid"
      ;;
  esac
  if wait_for "velmox to end" "[[ -s '$work/status' ]]"; then
    local status
    status="$(cat "$work/status")"
    [[ "$status" == "$expected" ]] ||
      fail "$ending: status $status, not $expected; standard error: $(cat "$work/err")"
    if [[ "$expected" == 1 ]]; then
      [[ "$(cat "$work/err")" == "velmox: the connection to the desktop was lost" ]] ||
        fail "$ending: standard error is not the one line: $(cat "$work/err")"
    fi
  fi
  stop_weston
}

runs="${RUNS:-10}"
for shell in desktop kiosk; do
  for delay in 0.5 5; do
    for run in $(seq "$runs"); do
      scenario="$shell shell, velmox $delay s after weston, run $run"
      ending=lost
      ((run == 1)) && ending=keys
      [[ "$shell" == desktop ]] && ((run == 2)) && ending=close
      failures_before=$failures
      run_once "$delay" "$ending"
      ((failures == failures_before)) || echo "  (that run: $ending)"
      [[ -z "$weston_pid" ]] || stop_weston
    done
  done
done
finish "Wayland end-to-end test passed; screenshots in $output"
