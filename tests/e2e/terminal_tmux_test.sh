#!/usr/bin/env bash
# The whole program in a tmux pane of 80 x 30: the title shows in yellow, a key
# starts the stream, a key ends it; and for the normal end and for the ends by
# SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV and SIGABRT sent by another
# process, the terminal settings (stty -g) are as they were before and the
# pane shows what it showed before the run (two lines printed by the shell),
# unchanged, with the cursor shown on the line after them.
# Usage: terminal_tmux_test.sh path/to/velmox. Exits 77 (skipped) without tmux.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox}")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
skip_without "the terminal end-to-end test" tmux
begin_e2e terminal

# The pane runs this: it notes the terminal settings, runs velmox on the
# pane's terminal with its pid written down, then notes its status and the
# settings again and stays quiet, so that the pane shows what velmox left.
cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
dir=$1
velmox=$2
ulimit -c 0
stty -g >"$dir/before"
printf 'printed before the run\nand kept after it\n'
# The shell's own word on how its child ended goes to a file, not the pane.
exec 3<&0 4>&2 2>"$dir/shell.log"
env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM "$velmox" 0<&3 2>&4 3<&- 4>&- &
echo $! >"$dir/pid"
wait $! && status=0 || status=$?
echo "$status" >"$dir/status"
stty -g >"$dir/after"
: >"$dir/done"
exec sleep 600
PANE
chmod +x "$work/pane.sh"


pane() { tmux -L "$socket" capture-pane -p -t "$scenario" "$@"; }

title_in_yellow() {
  # Yellow (DAC 63,63,21) is xterm colour 227; the title's first letters follow it.
  pane -e | grep -q $'\e\\[38;5;227m[^\e]*V E L M O'
}

before_the_run=$'printed before the run\nand kept after it'

stream_running() { ! pane | grep -q 'V E L M O' && pane | grep -q '[^[:space:]]'; }

for scenario in normal TERM HUP INT QUIT SEGV ABRT; do
  failures_before=$failures
  dir="$work/$scenario"
  mkdir -p "$dir"
  tmux -L "$socket" -f /dev/null new-session -d -s "$scenario" -x 80 -y 30 \
    "$work/pane.sh" "$dir" "$velmox"
  wait_for "the title" title_in_yellow || continue
  tmux -L "$socket" send-keys -t "$scenario" Space
  wait_for "the stream" stream_running || continue
  if [[ "$scenario" == normal ]]; then
    tmux -L "$socket" send-keys -t "$scenario" q
  else
    kill "-$scenario" "$(cat "$dir/pid")"
  fi
  wait_for "velmox to end" "[[ -f '$dir/done' ]]" || continue
  status="$(cat "$dir/status")"
  if [[ "$scenario" == normal ]]; then
    [[ "$status" == 0 ]] || fail "exit status $status"
  else
    expected=$((128 + $(kill -l "$scenario")))
    [[ "$status" == "$expected" ]] || fail "exit status $status, not $expected (killed by $scenario)"
  fi
  cmp -s "$dir/before" "$dir/after" ||
    fail "terminal settings changed: $(cat "$dir/before") -> $(cat "$dir/after")"
  if [[ "$(pane | sed '/^$/d')" != "$before_the_run" ]]; then
    fail "the pane does not show what it showed before the run:"
    pane | sed 's/^/  | /'
  fi
  cursor="$(tmux -L "$socket" display-message -p -t "$scenario" '#{cursor_x},#{cursor_y},#{cursor_flag}')"
  [[ "$cursor" == "0,2,1" ]] || fail "cursor x,y,shown is $cursor, not 0,2,1"
  ((failures == failures_before)) && echo "ok [$scenario]"
done

finish "all terminal end-to-end scenarios passed"
