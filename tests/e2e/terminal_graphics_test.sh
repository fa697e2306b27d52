#!/usr/bin/env bash
# The whole program inside terminals that show pixels on a private Xvfb:
# Debian's xterm as a VT340 with 256 sixel colour registers, mlterm, and
# kitty (software OpenGL) at 1000 x 800, 1920 x 1080 and 2560 x 1440; in the
# small xterm and mlterm with no DISPLAY, in the large xterm and in kitty as
# `velmox --terminal` with DISPLAY set, where no velmox window may open. In
# each: the picture, cut out of a screenshot where the terminal's cells put
# it and read back at each framebuffer pixel's centre, is the golden title
# (within the percent rounding of sixel colours); a key starts the stream;
# after two scrolls (some 100 s), the picture is the framebuffer after as
# many characters as velmox has printed (velmox_stream_match finds that
# count), exactly in kitty, within sixel's rounding in xterm and mlterm,
# which scroll the picture's lines themselves (one text line a row in the
# small xterm and mlterm, two in the large xterm); a key ends the
# program with status 0 and nothing of the picture is left. A terminal that
# cannot run here is skipped with its reason.
# Usage: terminal_graphics_test.sh path/to/velmox path/to/golden OUTPUT_DIR
#        path/to/velmox_stream_match
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick, python3 or every
# terminal is missing.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR}")"
golden="$(realpath "${2:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR}")"
output="${3:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR path/to/velmox_stream_match}"
stream_match="$(realpath "${4:?usage: $0 path/to/velmox path/to/golden OUTPUT_DIR path/to/velmox_stream_match}")"
for tool in Xvfb xdotool xwininfo import convert compare python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed, the terminal graphics end-to-end test cannot run"
    exit 77
  fi
done
if ! command -v xterm >/dev/null 2>&1 && ! command -v kitty >/dev/null 2>&1 &&
  ! command -v mlterm >/dev/null 2>&1; then
  echo "SKIP: none of xterm, kitty and mlterm is installed"
  exit 77
fi
mkdir -p "$output"

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e graphics

# -noreset: the test polls the server with short-lived clients, and a bare
# server resets whenever its last client leaves, refusing connections for a
# moment; a terminal (or compositor) connecting then would not start. Only
# the window test keeps the resets, which velmox itself must ride out.
xvfb_screen=2600x1500
start_xvfb "$work" -noreset || exit 1

# The pane notes its process and the terminal's size in cells and pixels,
# then runs velmox without a desktop, or with --terminal on the desktop when
# its third argument says so, and notes how it ended.
cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
dir=$1
velmox=$2
ulimit -c 0
echo $$ >"$dir/pane"
python3 -c 'import fcntl, struct, sys, termios
r, c, x, y = struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
print(c, r, x, y)' >"$dir/size"
if [ "$3" = --terminal ]; then
  "$velmox" --terminal 2>"$dir/stderr"
else
  env -u DISPLAY -u WAYLAND_DISPLAY "$velmox" 2>"$dir/stderr"
fi
echo $? >"$dir/status"
exec sleep 600
PANE
chmod +x "$work/pane.sh"

# The picture's rectangle in the window, "width height x y", as the terminal
# display places it: the largest 4:3 picture above the bottom row and within
# the largest image ($4 pixels each way: sixel's 1000 when not told), 25 rows
# of whole pixels where that still leaves 240, its image padded to whole
# cells, which are centred on the terminal, on a grid that starts $2 pixels
# across and $3 down into the window. With $5 "composed" (kitty, which
# composes frames) the largest whole multiple of 200 x 150 within that; with
# $5 "lines" (xterm and mlterm, which move sixel images with their lines)
# each of the 25 rows whole lines where that keeps two thirds of the height.
picture_rect() { python3 "$(dirname "$(realpath "$0")")/picture_rect.py" "$@"; }

# The picture of screenshot $1 read at each framebuffer pixel's centre into $2.
sample() {
  convert "$1" -crop "${width}x${height}+${left}+${top}" +repage -sample '320x200!' "$2"
}
differing() { compare -metric AE -fuzz "$fuzz" "$1" "$2" null: 2>&1 || true; }

# The stream after two scrolls: the 961st character scrolls the first time,
# the 1,001st the second, some 100 s after the key. velmox is stopped so that
# the picture holds still, and the picture of a screenshot then is the
# framebuffer after some count of characters from 1,001 on, exactly. Stopped
# too early, or between the commands of one scroll, it shows no such moment:
# it goes on a little and is stopped again, for at most about a minute more.
shows_stream_after_two_scrolls() {
  local pid count="" closest=""
  pid="$(pgrep -P "$(cat "$dir/pane")" -x velmox)" || {
    fail "velmox is not running in the pane"
    return
  }
  sleep 100
  for _ in $(seq 40); do
    kill -STOP "$pid"
    sleep 0.5
    shot "$dir/stream.png"
    kill -CONT "$pid"
    sample "$dir/stream.png" "$dir/stream.sampled.png"
    closest="$(VELMOX_SHOT="$dir/stream.sampled.png" VELMOX_CHARACTERS=900-1600 \
      VELMOX_TOLERANCE="$tolerance" "$stream_match" 2>&1)" &&
      count="$(grep -m1 -x '[0-9]*' <<<"$closest")" && ((count >= 1001)) && break
    count=""
    sleep 1
  done
  cp "$dir/stream.png" "$output/${scenario}_stream.png"
  if [[ -z "$count" ]]; then
    fail "after two scrolls the picture is no moment of the stream: $(grep -m1 'closest' <<<"$closest")"
  else
    echo "  [$scenario] the picture is the framebuffer after $count characters"
  fi
}

# Any window named velmox on the server but the terminal's own.
velmox_windows() { xdotool search --name '^velmox$' 2>/dev/null | grep -vx "$window" || true; }

# Runs velmox in the terminal that the rest of the arguments start, a case
# named `name` whose window has X class `class` and its cells `border`
# pixels in ("centred": centred on the window); `how` is --terminal or
# no-desktop, and `check` what the stream must show: "first-row" or
# "two-scrolls".
run_in() { # name class border how check terminal...
  local name=$1 class=$2 border=$3 how=$4 check=$5
  shift 5
  scenario=$name
  dir="$work/$name"
  mkdir -p "$dir"
  start_terminal "$name" "$class" "[[ -s '$dir/size' ]]" "$dir/terminal.log" \
    "$@" "$dir" "$velmox" "$how" || return 1
  local limit=2400 mode=lines
  [[ "$name" == kitty* ]] || limit=1000
  [[ "$name" != kitty* ]] || mode=composed
  # "centred": the cells are centred on the window (kitty).
  local border_x=$border border_y=$border
  if [[ "$border" == centred ]]; then
    local geometry
    geometry="$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')"
    read -r border_x border_y < <(python3 -c 'import sys
c, r, x, y = map(int, open(sys.argv[1]).read().split())
w, h = map(int, sys.argv[2].split())
print((w - x) // 2, (h - y) // 2)' "$dir/size" "$geometry")
  fi
  read -r width height left top cell_width cell_height < <(picture_rect "$dir/size" "$border_x" "$border_y" "$limit" "$mode")
  shot() { import -window "$window" "$1" 2>/dev/null; }
  shows_title() { shot "$dir/title.png" && sample "$dir/title.png" "$dir/title.sampled.png" &&
    [[ "$(differing "$dir/title.sampled.png" "$golden/title.png")" == 0 ]]; }
  if wait_for "the title, pixel for pixel" shows_title; then
    cp "$dir/title.png" "$output/${name}_title.png"
  else
    echo "  differing pixels: $(differing "$dir/title.sampled.png" "$golden/title.png")"
    echo "  velmox: status $(cat "$dir/status" 2>/dev/null || echo 'running'): $(cat "$dir/stderr")"
    cp "$dir/title.png" "$output/${name}_title.png" 2>/dev/null || true
  fi

  xdotool windowfocus --sync "$window" key space 2>/dev/null || xdotool key --window "$window" space
  if [[ "$check" == two-scrolls ]]; then
    shows_stream_after_two_scrolls
  else
    # The first row is full after four seconds and stays until the first scroll.
    sleep 5
    shot "$dir/stream.png"
    cp "$dir/stream.png" "$output/${name}_stream.png"
    sample "$dir/stream.png" "$dir/stream.sampled.png"
    convert "$dir/stream.sampled.png" -crop 320x8+0+0 +repage "$dir/row1.png"
    [[ "$(convert "$dir/row1.png" -format '%[fx:maxima]' info:)" != 0 ]] || fail "the first row shows nothing"
    if [[ -f "$work/row1.png" ]]; then
      # Both are sixel: within its rounding.
      local apart
      apart="$(compare -metric AE -fuzz 1% "$dir/row1.png" "$work/row1.png" null: 2>&1 || true)"
      [[ "$apart" == 0 ]] || fail "the first row differs from the other terminal's in $apart pixels"
    else
      cp "$dir/row1.png" "$work/row1.png"
    fi
  fi

  [[ -z "$(velmox_windows)" ]] || fail "a velmox window opened: $(velmox_windows)"

  xdotool windowfocus --sync "$window" key q 2>/dev/null || xdotool key --window "$window" q
  if wait_for "velmox to end" "[[ -s '$dir/status' ]]"; then
    status="$(cat "$dir/status")"
    [[ "$status" == 0 ]] || fail "exit status $status: $(cat "$dir/stderr")"
    sleep 0.5
    shot "$dir/end.png"
    cp "$dir/end.png" "$output/${name}_end.png"
    # All black but the cursor, shown again in the top left cell.
    left_over="$(convert "$dir/end.png" -fill black -draw \
      "rectangle 0,0 $((border_x + cell_width)),$((border_y + cell_height))" -format '%[fx:maxima]' info:)"
    [[ "$left_over" == 0 ]] || fail "something of the picture is left on the screen"
  fi
  kill "$terminal_pid" 2>/dev/null || true
  wait "$terminal_pid" 2>/dev/null || true
  terminal_pid=""
  # A terminal that answered the kitty query is asked no sixel questions
  # (XTSMGRAPHICS, CSI ? ... S), which kitty logs as errors.
  if grep -q "CSI code S" "$dir/terminal.log"; then
    fail "asked sixel questions: $(grep -m1 "CSI code S" "$dir/terminal.log")"
  fi
}

ran=0
if command -v xterm >/dev/null 2>&1; then
  # Sixel colours come back through whole percents: within 1 of 255 levels
  # (1%, 3 levels of a component).
  fuzz="1%"
  tolerance=3
  run_in xterm xterm 2 no-desktop two-scrolls xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' \
    -bg black -fg white -geometry 100x40+0+0 -e "$work/pane.sh" && ran=$((ran + 1))
  # Larger than xterm's largest sixel image (1000 x 1000) both ways: the
  # picture keeps within that limit instead of being dropped whole.
  run_in xterm-large xterm 2 --terminal two-scrolls xterm -ti vt340 \
    -xrm 'XTerm*numColorRegisters: 256' -bg black \
    -fg white -geometry 260x90+0+0 -e "$work/pane.sh" && ran=$((ran + 1))
else
  echo "SKIP [xterm]: xterm is not installed"
fi
if command -v mlterm >/dev/null 2>&1; then
  # mlterm draws no new sixel image once it keeps 512: past two scrolls,
  # more than 1,000 characters, each its own image.
  fuzz="1%"
  tolerance=3
  run_in mlterm mlterm 2 no-desktop two-scrolls mlterm -O none --border=2 -g 100x40+0+0 --bg=black \
    --fg=white -e "$work/pane.sh" && ran=$((ran + 1))
else
  echo "SKIP [mlterm]: mlterm is not installed"
fi
if command -v kitty >/dev/null 2>&1; then
  fuzz="0%"
  tolerance=0
  # The sizes people use, and a larger font at the largest.
  for size in 1000x800 1920x1080 2560x1440; do
    font=11
    [[ "$size" != 2560x1440 ]] || font=16
    LIBGL_ALWAYS_SOFTWARE=1 run_in "kitty-$size" kitty centred --terminal two-scrolls kitty \
      --config NONE -o background=#000000 -o remember_window_size=no -o font_size="$font" \
      -o initial_window_width="${size%x*}" -o initial_window_height="${size#*x}" \
      "$work/pane.sh" && ran=$((ran + 1))
  done
else
  echo "SKIP [kitty]: kitty is not installed"
fi

if ((failures == 0 && ran == 0)); then
  echo "SKIP: no terminal that shows pixels started here"
  exit 77
fi
finish "terminal graphics end-to-end test passed; screenshots in $output"
