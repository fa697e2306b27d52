#!/usr/bin/env bash
# How much the window costs: runs the built demo in a window on a private
# Xvfb (in a tmux pane, so that its standard input and output are a
# terminal), and reports the CPU time of the demo, all its threads counted,
# while it waits at the title for a key, then while it streams characters; and
# that of the X server meanwhile, which copies what the demo sends to it.
# The aim for both waits is well under 5% of one core for the demo.
#
# Usage: bench/window_idle.sh [path/to/velmox] [seconds]   (default: build/release/velmox, 10)
# Needs Xvfb, xdotool and tmux. On a machine without a graphics card the
# drawing goes through Mesa's software renderer (llvmpipe), which counts here.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
velmox="$(realpath "${1:-$here/../build/release/velmox}")"
seconds="${2:-10}"
for tool in Xvfb xdotool tmux; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work="$(mktemp -d)"
socket="velmox-window-bench-$$"
xvfb_pid=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"  # wait_for fails, and set -e ends the run

start_xvfb "$work" -noreset

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 30 \
  "env DISPLAY=$DISPLAY sh -c 'echo \$\$ >$work/pid; exec $velmox'"
wait_for "velmox" "[[ -s '$work/pid' ]]"
pid="$(cat "$work/pid")"
window=""
wait_for "the window" \
  "window=\$(xdotool search --name '^velmox\$' 2>/dev/null | head -1); [[ -n \"\$window\" ]]"
sleep 1  # the first frames and exposures

# User and system ticks of a process, all its threads counted. The command
# name in field 2 has no spaces here.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  local label=$1 before after server_before server_after
  before="$(cpu_ticks "$pid")"
  server_before="$(cpu_ticks "$xvfb_pid")"
  sleep "$seconds"
  after="$(cpu_ticks "$pid")"
  server_after="$(cpu_ticks "$xvfb_pid")"
  awk -v label="$label" -v ticks=$((after - before)) -v server=$((server_after - server_before)) \
    -v hz="$(getconf CLK_TCK)" -v seconds="$seconds" 'BEGIN {
      cpu = ticks / hz
      printf "%-28s %6.2f CPU seconds in %s s = %5.2f%% of one core (X server: %5.2f%%)\n",
             label, cpu, seconds, 100 * cpu / seconds, 100 * server / hz / seconds
    }'
}

measure "waiting at the title:"
xdotool windowfocus "$window" key space
sleep 0.5
measure "streaming characters:"
xdotool windowclose "$window"
