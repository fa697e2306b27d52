#!/usr/bin/env bash
# The built program with its standard input and output redirected:
# - no display and no terminal: the mode switch fails, standard output gets
#   exactly the report, the status is 5 and nothing waits; NO87 is shown first;
# - standard output that cannot be written (/dev/full): one line on standard
#   error and a status that is not 0;
# - in a tmux pane, standard output to a file: the title goes to the file as
#   nine lines ended by CR LF while the pane shows the picture (black); a key
#   from a FIFO on standard input starts the stream and the end of that input
#   ends it; the pane is given back cleared with its settings as found.
# Usage: redirection_test.sh path/to/velmox. Exits 77 (skipped) without tmux.
set -uo pipefail

velmox="$(realpath "$1")"
work="$(mktemp -d)"
socket="velmox-redirection-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
ok() { echo "ok [$scenario]"; }

# Runs the program with no controlling terminal and no desktop.
detached() { env -u DISPLAY -u WAYLAND_DISPLAY setsid "$@"; }

report=$'\r\nIllegal function call in module VELMOX   at address 0E5F:0041\r\n'

scenario="no display"
detached timeout 10 "$velmox" </dev/null >"$work/out" 2>"$work/err"
status=$?
[[ $status == 5 ]] || fail "status $status, not 5"
[[ "$(cat "$work/out"; printf x)" == "${report}x" ]] || fail "output: $(od -c "$work/out" | head)"
[[ ! -s "$work/err" ]] || fail "standard error: $(cat "$work/err")"
((failures == 0)) && ok

scenario="NO87"
before=$failures
NO87="   hello there" detached timeout 10 "$velmox" </dev/null >"$work/out" 2>/dev/null
[[ "$(cat "$work/out"; printf x)" == $'hello there\r\n'"${report}x" ]] ||
  fail "output: $(od -c "$work/out" | head)"
NO87="   " detached timeout 10 "$velmox" </dev/null >"$work/out" 2>/dev/null
[[ "$(cat "$work/out"; printf x)" == "${report}x" ]] || fail "blanks alone must write nothing"
((failures == before)) && ok

scenario="full disk"
before=$failures
detached timeout 10 "$velmox" </dev/null >/dev/full 2>"$work/err"
status=$?
[[ $status != 0 ]] || fail "status 0 after a failed write"
[[ "$(wc -l <"$work/err")" == 1 ]] && grep -q 'standard output' "$work/err" ||
  fail "standard error: $(cat "$work/err")"
((failures == before)) && ok

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: the terminal scenarios are skipped"
  ((failures > 0)) && exit 1
  exit 77
fi

pane() { tmux -L "$socket" capture-pane -p -t redirected "$@"; }

scenario="terminal with redirected input and output"
before=$failures
mkfifo "$work/keys"
cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
dir=$1 velmox=$2
stty -g >"$dir/before"
env -u DISPLAY -u WAYLAND_DISPLAY "$velmox" <"$dir/keys" >"$dir/out" 2>"$dir/err"
echo $? >"$dir/status"
stty -g >"$dir/after"
: >"$dir/done"
exec sleep 600
PANE
chmod +x "$work/pane.sh"
tmux -L "$socket" -f /dev/null new-session -d -s redirected -x 80 -y 30 "$work/pane.sh" "$work" "$velmox"
exec 5>"$work/keys"  # keeps the FIFO open: no byte waiting is not the end of input
title_lines=("" "    V E L M O T R I X O B U S K E P" "              D E M O" ""
  "    V E L M O X   E N G I N E E R S" "          F R E E W A R E" ""
  "    P R E S S   A N Y   B U T T O N" "       T O   C O N T I N U E")
title=""
for line in "${title_lines[@]}"; do title+="$line"$'\r\n'; done
wait_for "the title in the file" "[[ \"\$(cat '$work/out'; printf x)\" == \"\${title}x\" ]]"
if pane | grep -q '[^[:space:]]'; then fail "the pane shows text; it should be black"; fi
printf a >&5
wait_for "characters in the file" "(( \$(stat -c %s '$work/out') > ${#title} + 3 ))"
exec 5>&-  # the end of the input ends the program
wait_for "the end" "[[ -f '$work/done' ]]"
[[ "$(cat "$work/status")" == 0 ]] || fail "status $(cat "$work/status")"
stream="$(tail -c +$((${#title} + 1)) "$work/out" | tr -d '\r\n' | wc -c)"
((stream >= 3)) || fail "only $stream characters of the stream in the file"
cmp -s "$work/before" "$work/after" || fail "terminal settings changed"
if pane | grep -q '[^[:space:]]'; then fail "the pane is not cleared"; fi
((failures == before)) && ok

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all redirection scenarios passed"
