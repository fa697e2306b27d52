#!/usr/bin/env bash
# What the demo costs in terminals that show pixels: starts a private Xvfb
# and runs bench/idle.py sixel (Debian's xterm as a VT340 with 256 colour
# registers, 100 x 40 cells) and bench/idle.py kitty (Mesa's software
# renderer, 1000 x 800 pixels) on it, see there: the demo with no DISPLAY
# inside each, at the title and streaming, beside its peers in the same
# windows, the terminal's own CPU shown too.
#
# Usage: bench/terminal_picture_idle.sh [path/to/velmox] [--seconds 30] [--repeat 3]
# Needs Xvfb, xdotool, xterm and kitty.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
begin_xvfb_bench terminal-picture-idle Xvfb xdotool xterm kitty

python3 "$here/idle.py" sixel "$@"
python3 "$here/idle.py" kitty "$@"
