#!/usr/bin/env bash
# Two builds of velmox (an installed one and the build tree's, say) run the
# same way give the same bytes and the same status, each started from a
# folder of its own:
# - no display and no terminal: the report, with and without NO87;
# - in a tmux pane, standard input a file holding one key: the title;
# - in a tmux pane, standard input a FIFO: the same stream of characters (the
#   shorter output is the start of the longer, at least 30 characters long).
# Usage: same_output.sh velmox-a velmox-b. Without tmux only the first runs.
set -uo pipefail

a="$(realpath "${1:?usage: $0 velmox-a velmox-b}")"
b="$(realpath "${2:?usage: $0 velmox-a velmox-b}")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e same

# Runs `velmox` (a or b) with no controlling terminal and no desktop from its
# own folder; the output and the status land there.
detached() {
  local name=$1 velmox=$2
  shift 2
  mkdir -p "$work/$name"
  (cd "$work/$name" && env -u DISPLAY -u WAYLAND_DISPLAY "$@" setsid timeout 10 "$velmox" \
    </dev/null >out 2>err; echo $? >status)
}

same() {
  local what=$1
  cmp -s "$work/a/$what" "$work/b/$what" ||
    fail "$what differs: $(od -c "$work/a/$what" | head -3) / $(od -c "$work/b/$what" | head -3)"
}

scenario="no display"
detached a "$a"
detached b "$b"
same out
same status
[[ "$(cat "$work/a/status")" == 5 ]] || fail "status $(cat "$work/a/status"), not 5"

scenario="NO87"
rm -rf "$work/a" "$work/b"
detached a "$a" NO87="  hello"
detached b "$b" NO87="  hello"
same out
same status
grep -q '^hello' "$work/a/out" || fail "NO87 is not shown"

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: the runs in a terminal are skipped"
  ((failures == 0)) || exit 1
  exit 0
fi

# Runs each program in a pane of its own with standard input from `input`
# and standard output to a file, both in the program's own folder.
cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
cd "$1" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY "$2" <"$3" >out 2>err
echo $? >status
exec sleep 600
PANE
chmod +x "$work/pane.sh"
in_pane() {
  local name=$1 velmox=$2 input=$3
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 80 -y 30 \
    "$work/pane.sh" "$work/$name" "$velmox" "$input"
}

scenario="title"
printf a >"$work/key"
in_pane a "$a" "$work/key"
in_pane b "$b" "$work/key"
wait_for "both ends" "[[ -f '$work/a/status' && -f '$work/b/status' ]]"
same out
same status
[[ "$(cat "$work/a/status")" == 0 ]] || fail "status $(cat "$work/a/status"), not 0"
grep -q 'V E L M O X' "$work/a/out" || fail "no title in the output"
tmux -L "$socket" kill-server 2>/dev/null

scenario="stream"
title_bytes=$(stat -c %s "$work/a/out")
least=$((title_bytes + 30))
for name in a b; do
  mkfifo "$work/keys_$name"
done
in_pane a "$a" "$work/keys_a"
in_pane b "$b" "$work/keys_b"
exec 5>"$work/keys_a" 6>"$work/keys_b"
printf a >&5
printf a >&6
wait_for "30 characters from both" \
  "(( \$(stat -c %s '$work/a/out') > $least && \$(stat -c %s '$work/b/out') > $least ))"
exec 5>&- 6>&-  # the end of the input ends each program
wait_for "both ends" "[[ -f '$work/a/status' && -f '$work/b/status' ]]"
same status
shorter=$(($(stat -c %s "$work/a/out") < $(stat -c %s "$work/b/out") ? \
  $(stat -c %s "$work/a/out") : $(stat -c %s "$work/b/out")))
cmp -s -n "$shorter" "$work/a/out" "$work/b/out" || fail "the streams differ"

finish "both give the same output"
