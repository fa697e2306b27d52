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
begin_xvfb_bench window-idle Xvfb xdotool perf

python3 "$here/idle.py" window "$@" --server-pid "$xvfb_pid"
