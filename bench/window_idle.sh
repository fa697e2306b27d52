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
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
# A screen of its own for each window of the demo that runs at a time (the
# traced, steady and early copies of each build), so that none covers
# another: the peers' windows are on the first.
screens=7
xvfb_arguments=()
for ((screen = 1; screen < screens; ++screen)); do xvfb_arguments+=(-screen "$screen" 1920x1200x24); done
begin_xvfb_bench window-idle Xvfb xdotool perf

python3 "$here/idle.py" window "$@" --server-pid "$xvfb_pid" --screens "$screens"
