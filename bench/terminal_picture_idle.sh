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
for tool in Xvfb xdotool xterm kitty; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"  # wait_for fails, and set -e ends the run
start_xvfb "$work" -noreset

python3 "$here/idle.py" sixel "$@"
python3 "$here/idle.py" kitty "$@"
