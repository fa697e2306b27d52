#!/usr/bin/env bash
# The whole program in a window of GNU screen, itself in a tmux pane of
# 80 x 30 that shows what screen sends to its terminal. Outside screen a
# terminal of 8 colours (TERM=screen, tmux's) or of 256 (TERM=xterm-256color);
# in screen's own configuration `altscreen off` (as it comes) or `on`. In each:
# the title shows in yellow in colours that screen passes on as they are
# (bright yellow of the 16 ANSI colours with 8 outside, xterm colour 227 with
# 256), the stream in such colours too (with 8 outside: only 30..37 and
# 90..97, never bright black), a key ends the run with status 0, and then
# nothing of the picture is left: with altscreen off the window is blank with
# the cursor at the top left, with altscreen on it shows the two lines the
# shell printed before the run, the cursor on the line after them.
# Usage: terminal_screen_test.sh path/to/velmox
# Exits 77 (skipped) without tmux or screen.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox}")"
for tool in tmux screen; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed, the GNU screen end-to-end test cannot run"
    exit 77
  fi
done
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e screen

# The screen window runs this: two lines, velmox, its status, then quiet.
cat >"$work/window.sh" <<'WINDOW'
#!/bin/sh
dir=$1
printf 'printed before the run\nand kept after it\n'
env -u DISPLAY -u WAYLAND_DISPLAY "$2" 2>"$dir/stderr"
echo $? >"$dir/status"
exec sleep 600
WINDOW
chmod +x "$work/window.sh"

pane() { tmux -L "$socket" capture-pane -p -t "$scenario" "$@"; }
stream_running() { ! pane | grep -q 'V E L M O' && pane | grep -q '[^[:space:]]'; }
before_the_run=$'printed before the run\nand kept after it'

while read -r scenario outer altscreen title_colour; do
  failures_before=$failures
  dir="$work/$scenario"
  mkdir -p "$dir"
  printf 'altscreen %s\n' "$altscreen" >"$dir/screenrc"
  session="velmox-$$-$scenario"
  cleanups+=("screen -S '$session' -X quit >/dev/null 2>&1")
  tmux -L "$socket" -f /dev/null new-session -d -s "$scenario" -x 80 -y 30 \
    "env -u TMUX -u STY TERM=$outer screen -c '$dir/screenrc' -S '$session' '$work/window.sh' '$dir' '$velmox'"
  # The title's first line, in the title's colour.
  title_shows() {
    local line
    line="$(pane -e | grep -m1 'V.*E.*L.*M.*O')" &&
      [[ "$(sed $'s/\e\\[[0-9;]*m//g' <<<"$line")" == *"V E L M O"* &&
        "$line" == *$'\e['"$title_colour"m* ]]
  }
  wait_for "the title in ${title_colour}" title_shows || {
    pane -e | cat -v | sed -n '4,6p'
    continue
  }
  tmux -L "$socket" send-keys -t "$scenario" Space
  wait_for "the stream" stream_running || continue
  # Two rows' worth of characters.
  sleep 8
  colours="$(pane -e | grep -oE $'\e\\[[0-9;]*m' | tr -d '\033' | sort -u | tr '\n' ' ')"
  if [[ "$outer" == screen ]]; then
    others="$(tr ' ' '\n' <<<"$colours" | grep -vxE '\[(3[0-79]|4[0-79]|9[1-7])m|' || true)"
    [[ -z "$others" ]] || fail "colours that are not ANSI ones, or bright black: $others"
    tr ' ' '\n' <<<"$colours" | grep -qxE '\[9[1-7]m' || fail "no bright colour in the stream: $colours"
  else
    [[ "$colours" == *"[38;5;"* ]] || fail "no xterm colours with 256 outside: $colours"
  fi
  tmux -L "$socket" send-keys -t "$scenario" q
  wait_for "velmox to end" "[[ -s '$dir/status' ]]" || continue
  status="$(cat "$dir/status")"
  [[ "$status" == 0 ]] || fail "exit status $status: $(cat "$dir/stderr")"
  cursor="$(tmux -L "$socket" display-message -p -t "$scenario" '#{cursor_x},#{cursor_y}')"
  if [[ "$altscreen" == off ]]; then
    if pane | grep -q '[^[:space:]]'; then
      fail "the picture is left in the window:"
      pane | sed '/^$/d; s/^/  | /' | head -5
    fi
    [[ "$cursor" == "0,0" ]] || fail "cursor at $cursor, not 0,0"
  else
    if [[ "$(pane | sed '/^$/d')" != "$before_the_run" ]]; then
      fail "the window does not show what it showed before the run:"
      pane | sed '/^$/d; s/^/  | /' | head -5
    fi
    [[ "$cursor" == "0,2" ]] || fail "cursor at $cursor, not 0,2"
  fi
  ((failures == failures_before)) && echo "ok [$scenario]"
done <<'CASES'
eight-colours screen off 93
eight-colours-altscreen screen on 93
xterm-256color xterm-256color off 38;5;227
xterm-256color-altscreen xterm-256color on 38;5;227
CASES

finish "all GNU screen end-to-end scenarios passed"
