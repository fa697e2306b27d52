#!/usr/bin/env bash
# The whole program in a window on a private Xvfb: the window's picture,
# sampled back down to 320 x 200, is the golden title exactly; a key typed in
# the window starts the stream of characters; destroying the window (xdotool
# windowclose) ends the program with status 0. velmox runs in a tmux pane, so
# that its standard input and output are a terminal as for a person.
# Screenshots for a person to look at are left in OUTPUT_DIR.
# Usage: window_xvfb_test.sh path/to/velmox path/to/golden OUTPUT_DIR
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or tmux is missing.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR}")"
golden="$(realpath "${2:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR}")"
output="${3:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR}"
for tool in Xvfb xdotool import convert compare tmux; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed, the window end-to-end test cannot run"
    exit 77
  fi
done
mkdir -p "$output"

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e window


# Xvfb picks a free display number and writes it once it accepts clients. It
# resets when its last client leaves, as a bare X server does, and the window
# must open all the same.
start_xvfb "$work" || finish

cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
dir=$1
velmox=$2
ulimit -c 0
"$velmox" 2>"$dir/stderr"
echo $? >"$dir/status"
exec sleep 600
PANE
chmod +x "$work/pane.sh"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 30 \
  "env DISPLAY=$DISPLAY $work/pane.sh $work $velmox"

window=""
find_window() { window="$(xdotool search --onlyvisible --name '^velmox$' 2>/dev/null | head -1)" && [[ -n "$window" ]]; }
if ! wait_for "the window on $DISPLAY" find_window; then
  echo "  velmox: status $(cat "$work/status" 2>/dev/null || echo 'none yet'), standard error:"
  sed 's/^/  | /' "$work/stderr" 2>/dev/null || true
  finish
fi

# The window's picture, each framebuffer pixel read at its centre.
sample() { sample_window "$window" "$1"; }
shows_title() { sample "$work/title" && [[ "$(differing "$work/title.sampled.png" "$golden/title.png")" == 0 ]]; }
if wait_for "the title, pixel for pixel" shows_title; then
  cp "$work/title.png" "$output/window_title.png"
else
  echo "  differing pixels: $(differing "$work/title.sampled.png" "$golden/title.png")"
fi

xdotool windowfocus "$window" key space
not_title() { sample "$work/stream" && [[ "$(differing "$work/stream.sampled.png" "$golden/title.png")" != 0 ]]; }
wait_for "the stream to start" not_title
sleep 1
sample "$work/later"
cp "$work/later.png" "$output/window_stream.png"
[[ "$(differing "$work/stream.sampled.png" "$work/later.sampled.png")" != 0 ]] ||
  fail "the stream does not go on: the picture did not change in a second"
[[ "$(convert "$work/later.sampled.png" -format '%[fx:maxima]' info:)" != 0 ]] ||
  fail "the stream shows nothing"

xdotool windowclose "$window"
if wait_for "velmox to end" "[[ -s '$work/status' ]]"; then
  status="$(cat "$work/status")"
  [[ "$status" == 0 ]] || fail "exit status $status after the window was closed: $(cat "$work/stderr")"
fi
finish "window end-to-end test passed; screenshots in $output"
