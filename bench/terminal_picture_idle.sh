#!/usr/bin/env bash
# How much the picture costs in terminals that show pixels: runs the built
# demo with no DISPLAY inside xterm as a VT340 (sixel) and inside kitty, on a
# private Xvfb, and reports the CPU time of the demo while it waits at the
# title and while it streams characters, with that of the terminal meanwhile
# (which decodes and draws what the demo sends), and, as the floor, that of
# `sleep` over the same time. The aim for the demo is under 2% of one core.
#
# Usage: bench/terminal_picture_idle.sh [path/to/velmox] [seconds]
#        (default: build/release/velmox, 10)
# Needs Xvfb, xdotool, xterm and kitty (kitty through Mesa's software renderer).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
velmox="$(realpath "${1:-$here/../build/release/velmox}")"
seconds="${2:-10}"
for tool in Xvfb xdotool xterm kitty; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
terminal_pid=""
cleanup() {
  if [[ -n "$terminal_pid" ]]; then kill "$terminal_pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"  # wait_for fails, and set -e ends the run

start_xvfb "$work" -noreset

cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
echo $$ >"$1/pid"
exec env -u DISPLAY -u WAYLAND_DISPLAY "$2"
PANE
chmod +x "$work/pane.sh"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  local label=$1 before after terminal_before terminal_after floor
  before="$(cpu_ticks "$pid")"
  terminal_before="$(cpu_ticks "$terminal_pid")"
  # The floor: what `sleep` itself costs over the same time.
  floor="$({ TIMEFORMAT='%U %S'; time sleep "$seconds"; } 2>&1)"
  after="$(cpu_ticks "$pid")"
  terminal_after="$(cpu_ticks "$terminal_pid")"
  awk -v label="$label" -v ticks=$((after - before)) \
    -v terminal=$((terminal_after - terminal_before)) -v floor="$floor" \
    -v hz="$(getconf CLK_TCK)" -v seconds="$seconds" 'BEGIN {
      split(floor, f, " ")
      printf "%-34s demo %5.2f%% of one core, terminal %6.2f%%, sleep %4.2f%%\n", label,
             100 * ticks / hz / seconds, 100 * terminal / hz / seconds,
             100 * (f[1] + f[2]) / seconds
    }'
}

run_in() {
  local name=$1 class=$2
  shift 2
  rm -f "$work/pid"
  "$@" "$work" "$velmox" >/dev/null 2>&1 &
  terminal_pid=$!
  wait_for "velmox in $name" "[[ -s '$work/pid' ]]"
  pid="$(cat "$work/pid")"
  window=""
  wait_for "the $name window" \
    "window=\$(xdotool search --class $class 2>/dev/null | head -1); [[ -n \"\$window\" ]]"
  sleep 2  # the detection and the first picture
  measure "$name, waiting at the title:"
  xdotool windowfocus --sync "$window" key space
  sleep 0.5
  measure "$name, streaming characters:"
  xdotool windowfocus --sync "$window" key q
  sleep 1
  kill "$terminal_pid" 2>/dev/null || true
  wait "$terminal_pid" 2>/dev/null || true
  terminal_pid=""
}

run_in "xterm -ti vt340 (sixel)" xterm xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' \
  -geometry 100x40+0+0 -e "$work/pane.sh"
LIBGL_ALWAYS_SOFTWARE=1 run_in "kitty" kitty kitty --config NONE -o remember_window_size=no \
  -o initial_window_width=1000 -o initial_window_height=800 "$work/pane.sh"
