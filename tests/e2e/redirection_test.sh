#!/usr/bin/env bash
# The built program with its standard input and output redirected:
# - no display and no terminal: the mode switch fails, standard output gets
#   exactly the report, the status is 5 and nothing waits, and one line on
#   standard error says what is missing; NO87 is shown first;
# - standard output that cannot be written (/dev/full): one line on standard
#   error and a status that is not 0;
# - in a tmux pane, standard output to a file: the title goes to the file as
#   nine lines ended by CR LF (197 bytes) while the pane shows the picture
#   (black); a key from a FIFO on standard input starts the stream, whose
#   bytes are checked against a generator of this script's own, in lines of
#   40 ended by CR LF; the end of that input ends it; the pane is given back
#   cleared with its settings as found.
# Usage: redirection_test.sh path/to/velmox. Exits 77 (skipped) without tmux.
set -uo pipefail

velmox="$(realpath "$1")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e redirection
ok() { echo "ok [$scenario]"; }

# Runs the program with no controlling terminal and no desktop.
detached() { env -u DISPLAY -u WAYLAND_DISPLAY setsid "$@"; }

report=$'\r\nIllegal function call in module VELMOX   at address 0E5F:0041\r\n'

scenario="no display"
detached timeout 10 "$velmox" </dev/null >"$work/out" 2>"$work/err"
status=$?
[[ $status == 5 ]] || fail "status $status, not 5"
[[ "$(cat "$work/out"; printf x)" == "${report}x" ]] || fail "output: $(od -c "$work/out" | head)"
no_display="velmox: no terminal; it needs a terminal of at least 40×24, or a desktop for a window"
[[ "$(cat "$work/err")" == "$no_display" ]] || fail "standard error: $(cat "$work/err")"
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
# Why nothing shows, then the failed write.
[[ "$(wc -l <"$work/err")" == 2 ]] && [[ "$(head -1 "$work/err")" == "$no_display" ]] &&
  tail -1 "$work/err" | grep -q 'standard output' || fail "standard error: $(cat "$work/err")"
((failures == before)) && ok

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: the terminal scenarios are skipped"
  ((failures > 0)) && exit 1
  exit 77
fi

pane() { tmux -L "$socket" capture-pane -p -t redirected "$@"; }

# The first `count` characters of the stream as redirected output holds them,
# worked out here apart from the program: the generator's recurrence, the raw
# pick (state x 299) div 2^24, a colour pick accepting 0..255 and a code pick
# 32..255 from one stream of draws; each code is one byte, and the fit rule
# puts CR LF before the 41st byte of a line.
stream_bytes() {
  local count=$1 state=327680 pick=0 column=1 code n
  draw() {
    state=$(((state * 16598013 + 12820163) % 16777216))
    pick=$(((state * 299) >> 24))
  }
  for ((n = 0; n < count; n++)); do
    draw
    while ((pick > 255)); do draw; done
    draw
    while ((pick > 255 || pick < 32)); do draw; done
    code=$pick
    if ((column > 40)); then
      printf '\r\n'
      column=1
    fi
    # shellcheck disable=SC2059 # the format is the byte's octal escape
    printf "\\$(printf %03o "$code")"
    column=$((column + 1))
  done
}

# Reports the first line of the stream file that breaks the layout: lines of
# exactly 40 bytes, each ended by CR LF but the last, which has 1 to 40 and no
# line end; no CR or LF anywhere else.
check_layout() {
  local LC_ALL=C rest line number=1
  rest="$(cat "$1"; printf x)"
  rest=${rest%x}
  while [[ $rest == *$'\r\n'* ]]; do
    line=${rest%%$'\r\n'*}
    rest=${rest#*$'\r\n'}
    ((${#line} == 40)) || {
      fail "stream line $number has ${#line} bytes, not 40"
      return
    }
    [[ $line != *[$'\r\n']* ]] || {
      fail "stream line $number holds a lone CR or LF"
      return
    }
    number=$((number + 1))
  done
  ((${#rest} >= 1 && ${#rest} <= 40)) || fail "last stream line has ${#rest} bytes"
  [[ $rest != *[$'\r\n']* ]] || fail "last stream line holds a lone CR or LF"
}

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
# 179 characters of text and nine CR LF.
[[ "$(stat -c %s "$work/out")" == 197 ]] || fail "the title is $(stat -c %s "$work/out") bytes"
if pane | grep -q '[^[:space:]]'; then fail "the pane shows text; it should be black"; fi
printf a >&5
# 80 bytes of the stream: 40 characters, CR LF and 38 more; about 8 seconds.
wait_for "80 bytes of the stream" "(( \$(stat -c %s '$work/out') >= 197 + 80 ))"
exec 5>&-  # the end of the input ends the program
wait_for "the end" "[[ -f '$work/done' ]]"
[[ "$(cat "$work/status")" == 0 ]] || fail "status $(cat "$work/status")"
[[ "$(head -c 197 "$work/out"; printf x)" == "${title}x" ]] || fail "the title changed"
tail -c +198 "$work/out" >"$work/stream"
first_ten="$(head -c 10 "$work/stream" | od -An -tu1 | xargs)"
[[ $first_ten == "159 86 231 227 212 123 111 108 229 177" ]] || fail "first ten codes: $first_ten"
stream_bytes 78 >"$work/expected"
cmp -s <(head -c 80 "$work/stream") "$work/expected" ||
  fail "first 80 stream bytes: $(head -c 80 "$work/stream" | od -An -tu1 | tr -s ' \n' ' ')"
check_layout "$work/stream"
# Everything that followed, up to the end of the input, is the same stream.
characters=$(($(stat -c %s "$work/stream") - 2 * $(tr -cd '\n' <"$work/stream" | wc -c)))
stream_bytes "$characters" | cmp -s - "$work/stream" ||
  fail "the stream departs from the expected one at $(stream_bytes "$characters" |
    cmp - "$work/stream" 2>&1 | grep -o 'byte [0-9]*')"
cmp -s "$work/before" "$work/after" || fail "terminal settings changed"
if pane | grep -q '[^[:space:]]'; then fail "the pane is not cleared"; fi
((failures == before)) && ok

finish "all redirection scenarios passed"
