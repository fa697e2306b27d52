#!/usr/bin/env bash
# What the demo costs in a window: starts a private Xvfb and runs
# bench/idle.py window on it (see there), the X server's CPU shown beside.
# On a machine without a graphics card SDL hands the picture to X through
# shared memory; no OpenGL driver runs.
#
# Usage: bench/window_idle.sh [path/to/velmox] [--seconds 30] [--repeat 3] [--characters 1000]
# Needs Xvfb, xdotool and perf.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb xdotool perf; do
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
# A screen of its own for each window of the demo that runs at a time (the
# traced, steady and early copies of each build), so that none covers
# another: the peers' windows are on the first.
screens=7
extra=()
for ((screen = 1; screen < screens; ++screen)); do extra+=(-screen "$screen" 1920x1200x24); done
start_xvfb "$work" -noreset "${extra[@]}"

python3 "$here/idle.py" window "$@" --server-pid "$xvfb_pid" --screens "$screens"
