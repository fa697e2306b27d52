#!/usr/bin/env bash
# The command line and the errors that say what would work: --help and
# --version on standard output with status 0; any other argument one line on
# standard error naming it, status 2; and every run where nothing can show the
# picture (a terminal too small, TERM=dumb, no terminal, --window without a
# desktop, --terminal without a terminal) ends with the fatal report on
# standard output, byte for byte, and one line on standard error saying what
# was found and what would work. With a desktop there (a private Xvfb),
# --terminal opens no window: the title and the stream show in the tmux pane
# it was started from.
# Usage: command_line_test.sh path/to/velmox VERSION
# Exits 77 (skipped) when tmux is missing; the desktop's rows are skipped
# without Xvfb and xdotool.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox VERSION}")"
version="${2:?usage: $0 path/to/velmox VERSION}"

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e command-line

# No desktop in any of these runs.
unset DISPLAY WAYLAND_DISPLAY

run() { # arguments... : status, stdout and stderr in the work folder
  set +e
  setsid "$velmox" "$@" </dev/null >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
  set -e
}

scenario="--version"
run --version
[[ "$(cat "$work/status")" == 0 ]] || fail "status $(cat "$work/status")"
[[ "$(cat "$work/out")" == "velmox $version" ]] || fail "printed '$(cat "$work/out")'"
[[ ! -s "$work/err" ]] || fail "wrote to standard error: $(cat "$work/err")"

scenario="--help"
run --help
[[ "$(cat "$work/status")" == 0 ]] || fail "status $(cat "$work/status")"
[[ ! -s "$work/err" ]] || fail "wrote to standard error: $(cat "$work/err")"
# What it does, the keys, where it shows, the environment and the statuses.
for needed in '^Usage: velmox' 'graphics demo' 'Keys:' 'Alt+Enter' 'window' 'terminal' \
  'kitty' 'sixel' '--window' '--terminal' '--version' 'NO87' 'TERM' 'COLORTERM' 'DISPLAY' \
  'WAYLAND_DISPLAY' 'Exit status' '^  2 ' '129'; do
  grep -q -e "$needed" "$work/out" || fail "the usage does not mention '$needed'"
done
too_wide="$(awk 'length > 79' "$work/out")"
[[ -z "$too_wide" ]] || fail "usage lines wider than 79 columns: $too_wide"

for wrong in --frobnicate -h help --window=x ""; do
  scenario="wrong argument '$wrong'"
  run "$wrong"
  [[ "$(cat "$work/status")" == 2 ]] || fail "status $(cat "$work/status")"
  [[ ! -s "$work/out" ]] || fail "wrote to standard output: $(cat "$work/out")"
  [[ "$(wc -l <"$work/err")" == 1 ]] || fail "not one line on standard error: $(cat "$work/err")"
  grep -qF -- "'$wrong'" "$work/err" || fail "does not name the argument: $(cat "$work/err")"
  grep -qF -- "--help" "$work/err" || fail "does not point to --help: $(cat "$work/err")"
done

for both in "--window --terminal" "--terminal --window"; do
  scenario="$both"
  # shellcheck disable=SC2086 # the words are the arguments
  run $both
  [[ "$(cat "$work/status")" == 2 ]] || fail "status $(cat "$work/status")"
  [[ ! -s "$work/out" ]] || fail "wrote to standard output: $(cat "$work/out")"
  [[ "$(cat "$work/err")" == *"--terminal and --window cannot be used together"* ||
    "$(cat "$work/err")" == *"--window and --terminal cannot be used together"* ]] ||
    fail "standard error: '$(cat "$work/err")'"
  [[ "$(wc -l <"$work/err")" == 1 ]] || fail "not one line on standard error: $(cat "$work/err")"
done

scenario="control codes in an argument"
run $'--\e]0;owned\a'
grep -q $'\e' "$work/err" && fail "the argument's escape reached standard error"
[[ "$(cat "$work/status")" == 2 ]] || fail "status $(cat "$work/status")"

# The report of a display that cannot show mode 13, as the frame writes it.
report=$'\r\nIllegal function call in module VELMOX   at address 0E5F:0041\r\n'
check_no_display() { # expected stderr line
  [[ "$(cat "$work/status")" == 5 ]] || fail "status $(cat "$work/status")"
  [[ "$(cat "$work/out"; echo .)" == "$report." ]] ||
    fail "standard output is not the report: $(od -c "$work/out" | head -5)"
  [[ "$(cat "$work/err")" == "$1" ]] || fail "standard error: '$(cat "$work/err")'"
}

scenario="no terminal, no desktop"
run
check_no_display "velmox: no terminal; it needs a terminal of at least 40×24, or a desktop for a window"

scenario="--window without a desktop"
run --window
check_no_display "velmox: no display can show the picture; it needs a desktop for a window"

scenario="--terminal without a terminal"
run --terminal
check_no_display "velmox: no terminal; it needs a terminal of at least 40×24"

# A window named velmox on the private X server, if any.
velmox_windows() { xdotool search --name '^velmox$' 2>/dev/null || true; }
desktop=""
if command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1; then
  # -noreset: the checks below are short-lived clients.
  start_xvfb "$work" -noreset || exit 1
  desktop=$DISPLAY
  unset DISPLAY
  scenario="--terminal without a terminal, with a desktop"
  DISPLAY=$desktop run --terminal
  check_no_display "velmox: no terminal; it needs a terminal of at least 40×24"
  [[ -z "$(DISPLAY=$desktop velmox_windows)" ]] || fail "a velmox window opened"
else
  echo "Xvfb or xdotool is not installed: the runs of --terminal with a desktop are skipped"
fi

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, the runs in a terminal cannot be tested"
  exit 77
fi
# In a tmux pane of the given size and TERM, output redirected.
run_in_pane() { # columns rows TERM
  rm -f "$work/status"
  tmux -L "$socket" -f /dev/null new-session -d -x "$1" -y "$2" \
    "TERM=$3 '$velmox' </dev/null >'$work/out' 2>'$work/err'; echo \$? >'$work/status'"
  wait_for "velmox to end" "[[ -s '$work/status' ]]" || true
  tmux -L "$socket" kill-server 2>/dev/null || true
}
while read -r columns rows term expected; do
  scenario="a terminal of $columns×$rows, TERM=$term"
  run_in_pane "$columns" "$rows" "$term"
  check_no_display "velmox: $expected"
done <<'CASES'
39 24 xterm-256color the terminal is 39×24; it needs at least 40×24, or a desktop for a window
80 23 xterm-256color the terminal is 80×23; it needs at least 40×24, or a desktop for a window
80 30 dumb TERM is dumb; it needs a terminal of at least 40×24 and another TERM, or a desktop for a window
CASES

if [[ -n "$desktop" ]]; then
  # The pane's own TERM and size: cells (tmux shows no images), the title in
  # yellow, a key starts the stream, a key ends it, and all along no window.
  scenario="--terminal in a tmux pane with DISPLAY set"
  rm -f "$work/status"
  tmux -L "$socket" -f /dev/null new-session -d -s desktop -x 80 -y 30 \
    "DISPLAY=$desktop '$velmox' --terminal 2>'$work/err'; echo \$? >'$work/status'; sleep 600"
  pane() { tmux -L "$socket" capture-pane -p -t desktop "$@"; }
  # Yellow (DAC 63,63,21) is xterm colour 227; the title's first letters follow it.
  if wait_for "the title in the pane" "pane -e | grep -q $'\e\\[38;5;227m[^\e]*V E L M O'"; then
    [[ -z "$(DISPLAY=$desktop velmox_windows)" ]] || fail "a velmox window opened at the title"
    tmux -L "$socket" send-keys -t desktop Space
    stream_running() { ! pane | grep -q 'V E L M O' && pane | grep -q '[^[:space:]]'; }
    wait_for "the stream in the pane" stream_running &&
      sleep 1 && [[ -z "$(DISPLAY=$desktop velmox_windows)" ]] ||
      fail "no stream in the pane, or a velmox window opened"
    tmux -L "$socket" send-keys -t desktop q
  fi
  if wait_for "velmox to end" "[[ -s '$work/status' ]]"; then
    [[ "$(cat "$work/status")" == 0 ]] || fail "status $(cat "$work/status"): $(cat "$work/err")"
    [[ ! -s "$work/err" ]] || fail "wrote to standard error: $(cat "$work/err")"
  fi
  tmux -L "$socket" kill-server 2>/dev/null || true
fi

finish "command line end-to-end test passed"
