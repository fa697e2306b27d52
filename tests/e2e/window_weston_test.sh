#!/usr/bin/env bash
# The window on Wayland alone: weston with its own XDG_RUNTIME_DIR and socket,
# and no DISPLAY for velmox.
# - Under weston's X11 backend inside a private Xvfb (kiosk shell, one
#   640 x 480 output), `velmox --window` opens its window: the output, sampled
#   back down to 320 x 200, is the golden title exactly; a key typed into the
#   output starts the stream; the next key ends the run with status 0.
# - Under weston's headless backend, which offers no seat, the run does not
#   crash: the report on standard output, status 5, and one line on standard
#   error giving the reason.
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

scenario="weston's X11 backend"
# -noreset: the test polls the server with short-lived clients, and a bare
# server resets whenever its last client leaves, refusing connections for a
# moment; a terminal (or compositor) connecting then would not start. Only
# the window test keeps the resets, which velmox itself must ride out.
start_xvfb "$work" -noreset || finish
start_weston --backend=x11-backend.so --shell=kiosk-shell.so --width=640 --height=480
output_window=""
find_output() {
  output_window="$(xwininfo -root -children | awk '/"Weston Compositor/ {print $1; exit}')"
  [[ -n "$output_window" ]]
}
wait_for "weston's output on $DISPLAY" find_output || finish
start_velmox

# The output's picture, each framebuffer pixel read at its centre.
sample() { sample_window "$output_window" "$1"; }
shows_title() { sample "$work/title" && [[ "$(differing "$work/title.sampled.png" "$golden/title.png")" == 0 ]]; }
if wait_for "the title, pixel for pixel" shows_title; then
  cp "$work/title.png" "$output/weston_title.png"
else
  echo "  differing pixels: $(differing "$work/title.sampled.png" "$golden/title.png")"
  echo "  velmox: status $(cat "$work/status" 2>/dev/null || echo 'none yet'), standard error:"
  sed 's/^/  | /' "$work/err"
  finish
fi

press() { xdotool windowfocus "$output_window" 2>/dev/null; xdotool key --window "$output_window" "$1"; }
press space
not_title() { sample "$work/stream" && [[ "$(differing "$work/stream.sampled.png" "$golden/title.png")" != 0 ]]; }
wait_for "the stream to start" not_title
sleep 1
sample "$work/later"
cp "$work/later.png" "$output/weston_stream.png"
[[ "$(differing "$work/stream.sampled.png" "$work/later.sampled.png")" != 0 ]] ||
  fail "the stream does not go on: the picture did not change in a second"

press space
if wait_for "velmox to end" "[[ -s '$work/status' ]]"; then
  status="$(cat "$work/status")"
  [[ "$status" == 0 ]] || fail "exit status $status after a key: $(cat "$work/err")"
fi
finish "Wayland end-to-end test passed; screenshots in $output"
