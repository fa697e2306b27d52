#!/usr/bin/env bash
# What recording the run costs: a recording run (--record, each copy to a
# file of its own) against a plain run of the same build, side by side in
# the same windows, in a window on a private Xvfb, by bench/idle.py window
# (see there): CPU and wake-ups at the title and while streaming, and the
# delay of each character of both.
#
# Usage: bench/record_idle.sh [path/to/velmox] [--picture-size=320x200] [--seconds 30]
#                             [--repeat 3] [--characters 1000]
# Needs Xvfb, xdotool and perf.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
velmox="$(realpath "${1:-$here/../build/release/velmox}")"
[[ $# -gt 0 ]] && shift
size=""
if [[ "${1:-}" == --picture-size=* ]]; then
  size=$1
  shift
fi
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
begin_xvfb_bench record-idle Xvfb xdotool perf

# The recording copy: the same program, exec'd, so the measured process is it.
cat >"$work/velmox-recording" <<SCRIPT
#!/bin/sh
exec "$velmox" --record "\$(mktemp --suffix=.gif -p '$work')" $size "\$@"
SCRIPT
chmod +x "$work/velmox-recording"

# idle.py finds its peers beside the build it is given first: the plain run.
echo "demo: $velmox, not recording; before: the same build with --record FILE.gif $size"
python3 "$here/idle.py" window "$velmox" --before "$work/velmox-recording" "$@" \
  --server-pid "$xvfb_pid"
ls -l "$work"/*.gif | awk '{ print "recorded " $5 " bytes" }'
