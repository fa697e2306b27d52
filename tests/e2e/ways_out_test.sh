#!/usr/bin/env bash
# Every way out of a run gives the terminal back: one row per cause, each the
# command run in a tmux pane of 80 x 30, what is done to it, and the exit
# status it must end with. For every row the pane's terminal settings
# (stty -g) and its modes (alternate screen, mouse reporting, cursor shown,
# cursor keys and keypad, insert, wrap, origin) are the same before and after,
# and the lines printed before the run are on the pane after it, unchanged.
# The window rows run on a private Xvfb; they are skipped without Xvfb and
# xdotool. One more run sends every signal that ends a process, one by one.
# Last, terminals that misbehave (see fake_terminal.py), without tmux.
# Usage: ways_out_test.sh path/to/velmox. Exits 77 (skipped) without tmux.
# ROWS=pattern runs only the rows whose names match; KEEP=1 keeps the notes.
set -uo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox}")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
skip_without "the ways-out test" tmux
begin_e2e ways-out

# The pane notes the settings, waits for the word to go, runs the row's
# command (which ends by exec'ing velmox) with its pid written down, then
# notes the status and the settings again and stays quiet. An interactive
# shell starts it as a job, so that its process group has a parent in the
# session, as a job of a login shell has, and can be stopped.
cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
export dir=$1 velmox=$2
ulimit -c 0
stty -g >"$dir/before"
printf 'printed before the run\nand kept after it\n'
: >"$dir/ready"
while [ ! -f "$dir/go" ]; do sleep 0.05; done
exec 3<&0 4>&1 2>"$dir/shell.log"
sh -c "$3" 0<&3 1>&4 2>"$dir/stderr" 3<&- 4>&- &
echo $! >"$dir/pid"
wait $! && status=0 || status=$?
echo "$status" >"$dir/status"
stty -g >"$dir/after"
: >"$dir/done"
exec sleep 600
PANE
chmod +x "$work/pane.sh"

modes() {
  tmux -L "$socket" display-message -p -t "$scenario" \
    'alternate #{alternate_on} mouse #{mouse_any_flag} cursor #{cursor_flag} keys #{keypad_cursor_flag} keypad #{keypad_flag} insert #{insert_flag} wrap #{wrap_flag} origin #{origin_flag}'
}
before_the_run=$'printed before the run\nand kept after it'
# The pane's first two lines are those printed before the run.
pane_kept() { [[ "$(tmux -L "$socket" capture-pane -p -t "$scenario" | head -2)" == "$before_the_run" ]]; }
pane_tty() { tmux -L "$socket" display-message -p -t "$scenario" '#{pane_tty}'; }
cursor_hidden() { [[ "$(tmux -L "$socket" display-message -p -t "$scenario" '#{cursor_flag}')" == 0 ]]; }
pane_shows_title() { tmux -L "$socket" capture-pane -p -t "$scenario" | grep -q 'V E L M O'; }
running() { kill -0 "$pid" 2>/dev/null; }
# The process state, the third field of /proc/PID/stat, is T when stopped.
stopped() {
  local state
  read -r _ _ state _ <"/proc/$pid/stat" && [[ "$state" == T ]]
}
window_id=""
find_window() { window_id="$(xdotool search --onlyvisible --name '^velmox$' 2>/dev/null | head -1)" && [[ -n "$window_id" ]]; }

# Actions: what is done to the running program.
act_none() { :; }
act_keys() {
  wait_for "the picture" cursor_hidden || return
  tmux -L "$socket" send-keys -t "$scenario" Space
  sleep 0.3
  tmux -L "$socket" send-keys -t "$scenario" q
}
act_signal() {
  wait_for "the picture" cursor_hidden || return
  kill "-$1" "$pid"
}
act_signal_keys() {
  # Signal keys typed on the display terminal, while the keys come from a FIFO.
  wait_for "the picture" cursor_hidden || return
  tmux -L "$socket" send-keys -t "$scenario" C-c 'C-\' C-z
  sleep 0.5
  running || { fail "a signal key typed on the picture ended the run"; return; }
  printf 'ab' >&7
  exec 7>&-
}
act_stop() {
  # Stopped by $1 from another process, then continued as the shell's fg
  # does; after SIGSTOP, which cannot be handled, a shell that puts its own
  # settings back and writes its prompt is stood in for.
  wait_for "the picture" pane_shows_title || return
  kill "-$1" "$pid"
  wait_for "the stop" stopped || return
  if [[ "$1" == TSTP ]]; then
    [[ "$(stty -g <"$(pane_tty)")" == "$(cat "$dir/before")" ]] || fail "stopped with the terminal not given back"
    [[ "$(modes)" == "$modes_before" ]] || fail "stopped with modes $(modes)"
    pane_kept || fail "stopped without the lines printed before the run"
  else
    stty sane <"$(pane_tty)"
  fi
  printf 'prompt$ ' >"$(pane_tty)"
  kill -CONT "$pid"
  wait_for "the picture again" "cursor_hidden && pane_shows_title && ! tmux -L '$socket' capture-pane -p -t '$scenario' | grep -q 'prompt'" || return
  [[ "$(stty -g <"$(pane_tty)")" != "$(cat "$dir/before")" ]] || fail "continued in the shell's settings"
  act_keys
}
act_window_close() {
  wait_for "the window" find_window || return
  sleep 1
  xdotool windowclose "$window_id"
}
act_kill_desktop() {
  wait_for "the window" find_window || return
  kill "$xvfb_pid"
  xvfb_pid=""
}
# A key typed on the window; the focus is refused while it is not viewable.
press_on_window() { wait_for "the key $1 to be taken" "xdotool windowfocus '$window_id' key '$1' 2>/dev/null"; }
act_window_keys() {
  wait_for "the window" find_window || return
  press_on_window space || return
  sleep 0.3
  press_on_window q
}

# The window that cannot open for lack of memory (see the rows): whether the
# terminal took its place, in `handed_over`; then keys end the run, or a
# window that opened is closed.
act_memory() {
  handed_over=""
  wait_for "the title in the terminal or the window, or the end" \
    "pane_shows_title || find_window || [[ -f '$dir/done' ]]" || return
  if pane_shows_title; then
    handed_over=1
    act_keys
  elif find_window; then
    xdotool windowclose "$window_id"
  fi
}

# Runs one row: name, environment (env arguments), command, action, status
# (`any` for any status).
# ROWS, when set, is a pattern of the rows to run.
run_row() {
  [[ -z "${ROWS:-}" || "$1" == $ROWS ]] || return 0
  scenario=$1
  local environment=$2 command=$3 action=$4 expected=$5
  local failures_before=$failures
  dir="$work/$scenario"
  mkdir -p "$dir"
  # shellcheck disable=SC2086 # the environment is a list of words
  tmux -L "$socket" -f /dev/null new-session -d -s "$scenario" -x 80 -y 30 \
    env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM $environment \
    bash --norc --noprofile -i -c '"$0" "$@"; :' "$work/pane.sh" "$dir" "$velmox" "$command"
  wait_for "the pane" "[[ -f '$dir/ready' ]]" || return
  modes_before="$(modes)"
  : >"$dir/go"
  wait_for "velmox to start" "[[ -s '$dir/pid' ]]" || return
  pid="$(cat "$dir/pid")"
  # shellcheck disable=SC2086 # the action is a function and its arguments
  $action
  if ! wait_for "velmox to end" "[[ -f '$dir/done' ]]"; then
    kill -KILL "$pid" 2>/dev/null
    return
  fi
  local status
  status="$(cat "$dir/status")"
  [[ "$expected" == any || "$status" == "$expected" ]] || fail "exit status $status, not $expected; standard error: $(cat "$dir/stderr")"
  if [[ "$expected" == 1 && "$command" != *'2>&-'* ]]; then
    [[ "$(wc -l <"$dir/stderr")" == 1 ]] || fail "not one line on standard error: $(cat "$dir/stderr")"
  fi
  cmp -s "$dir/before" "$dir/after" ||
    fail "terminal settings changed: $(cat "$dir/before") -> $(cat "$dir/after")"
  [[ "$(modes)" == "$modes_before" ]] || fail "modes changed: $modes_before -> $(modes)"
  pane_kept || fail "the lines printed before the run are gone: $(tmux -L "$socket" capture-pane -p -t "$scenario" | head -3)"
  ((failures == failures_before)) && echo "ok [$scenario]"
  tmux -L "$socket" kill-session -t "$scenario" 2>/dev/null
}

# A FIFO that a reader holds open but never reads, filled up: a writer to it
# waits at its first byte. On descriptor 8; the name is printed.
stuck_fifo() {
  exec 8<&-
  rm -f "$work/stuck"
  mkfifo "$work/stuck"
  exec 8<>"$work/stuck"
  dd if=/dev/zero of="$work/stuck" bs=4096 count=16 status=none
}

# One session stays for the whole run, so that the server does not end
# between rows (a new row could reach a server on its way out).
tmux -L "$socket" -f /dev/null new-session -d -s keeper "sleep 3600"

mkfifo "$work/keys"
escapes=$'\e[?1049h\e[?1000h\e[?1006h\e[?1h\e=\e[?2004h\e(0\e[?7l\e[4h\e[?6h'

run_row stdin-closed "" 'exec "$velmox" <&-' act_none 0
run_row stdout-closed "" 'exec "$velmox" >&-' act_none 1
run_row all-closed "" 'exec "$velmox" <&- >&- 2>&-' act_none 1
run_row end-signal "" 'exec "$velmox"' "act_signal USR1" $((128 + $(kill -l USR1)))
run_row file-size-limit "" 'ulimit -f 0; exec "$velmox" >"$dir/out"' act_none $((128 + $(kill -l XFSZ)))
exec 7<>"$work/keys"
run_row signal-keys-redirected "" "exec \"\$velmox\" <'$work/keys'" act_signal_keys 0
exec 7>&-
run_row modes-written "NO87=$escapes" 'exec "$velmox"' act_keys 0
stuck_fifo
run_row stuck-reader "" "exec \"\$velmox\" >'$work/stuck'" "act_signal TERM" $((128 + $(kill -l TERM)))
run_row stop-continue "" 'exec "$velmox"' "act_stop TSTP" 0
run_row stop-by-force "" 'exec "$velmox"' "act_stop STOP" 0

# Every signal whose default action ends a process, but the two that cannot be
# caught, SIGPIPE (ignored), and those the C library keeps for
# itself.
rtmin=$(kill -l RTMIN 2>/dev/null || echo 34)
for number in $(seq 1 "$(kill -l RTMAX 2>/dev/null || echo 64)"); do
  name="$(kill -l "$number" 2>/dev/null)" || continue
  case "$name" in KILL | STOP | PIPE | CHLD | CONT | URG | WINCH | TSTP | TTIN | TTOU) continue ;; esac
  ((number > 31 && number < rtmin)) && continue
  run_row "signal-$number" "" 'exec "$velmox"' "act_signal $number" $((128 + number))
done

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  start_xvfb "$work" || exit 1
  window="DISPLAY=$DISPLAY"
  run_row window-stdin-closed "$window" 'exec "$velmox" <&-' act_none 0
  run_row window-stdout-closed "$window" 'exec "$velmox" >&-' act_none 1
  run_row window-modes-written "$window NO87=$escapes" 'exec "$velmox"' act_window_keys 0
  # A sanitizer's shadow memory does not fit under a limit of address space.
  if grep -qa __asan_init "$velmox"; then
    echo "skipped [window-out-of-memory]: the program is built with AddressSanitizer"
  else
    run_row window-out-of-memory "$window" 'ulimit -v 30720; exec "$velmox"' act_none 7
    # Under limits of address space around the least that velmox starts
    # with, the window fails to open at some, and the terminal takes its
    # place only after a line with the window's reason.
    handovers=0
    for megabytes in $(seq 20 2 40); do
      handed_over=""
      run_row "window-memory-$megabytes" "$window" \
        "ulimit -v $((megabytes * 1024)); exec \"\$velmox\"" act_memory any
      [[ -n "$handed_over" ]] || continue
      handovers=$((handovers + 1))
      [[ "$(wc -l <"$dir/stderr")" == 1 ]] &&
        grep -qx 'velmox: the window cannot open on x11: .*; the next display shows the picture' \
          "$dir/stderr" ||
        fail "the terminal took the window's place with standard error: $(cat "$dir/stderr")"
    done
    scenario="window-memory"
    echo "  the terminal took the window's place under $handovers of the limits"
    [[ -n "${ROWS:-}" ]] || ((handovers > 0)) ||
      fail "no limit from 20 to 40 MB had the window fail to open and the terminal show the title"
  fi
  stuck_fifo
  run_row window-stuck-reader "$window" "exec \"\$velmox\" >'$work/stuck'" act_window_close 0
  exec 8<&-
  run_row desktop-lost "$window" 'exec "$velmox"' act_kill_desktop 1
else
  echo "Xvfb or xdotool is not installed: the window rows are skipped"
fi

# Terminals that misbehave, played on a pseudo-terminal by fake_terminal.py.
if command -v python3 >/dev/null 2>&1; then
  scenario="misbehaving terminals"
  python3 "$(dirname "$0")/fake_terminal.py" "$velmox" stalled-terminal-signal \
    stuck-stdout-ctrl-c stuck-stdout-last-key stuck-stdout-held-key ctrl-c-after-last-key ||
    fail "fake_terminal.py ended with status $?"
else
  echo "python3 is not installed: the rows of a misbehaving terminal are skipped"
fi

# Late answers to the graphics query, cut in pieces (see late_answer_test.py).
if command -v python3 >/dev/null 2>&1; then
  scenario="late answers"
  python3 "$(dirname "$0")/late_answer_test.py" "$velmox" ||
    fail "late_answer_test.py ended with status $?"
fi

finish "every way out gives the terminal back"
