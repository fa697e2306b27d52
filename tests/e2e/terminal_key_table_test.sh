#!/usr/bin/env bash
# The key conformance table typed with XTEST (xdotool) into real terminals on
# a private Xvfb: xterm as Debian sets it up and kitty, each running
# key_probe, which takes the terminal over as velmox does (asking it for its
# key reports) and notes every entry its keyboard gives. Every row that the
# terminal's protocol reports (modifyOtherKeys for xterm, the keyboard
# protocol for kitty) gives the PC's entry: nothing, where the PC drops the
# key. Each row is followed by a plain x, which ends its entries. Prints how
# many rows match of how many were typed. kitty runs without its own
# shortcuts, which it keeps from the program (Ctrl+Shift+A, Ctrl+Shift+Up).
# Usage: terminal_key_table_test.sh path/to/key_probe
# Exits 77 (skipped) when Xvfb, xdotool, xset or both terminals are missing.
set -euo pipefail

probe="$(realpath "${1:?usage: $0 path/to/key_probe}")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
skip_without "the key table end-to-end test" Xvfb xdotool xset
if ! command -v xterm >/dev/null 2>&1 && ! command -v kitty >/dev/null 2>&1; then
  echo "SKIP: neither xterm nor kitty is installed"
  exit 77
fi

begin_e2e key-table
start_xvfb "$work" -noreset || exit 1

cat >"$work/pane.sh" <<'PANE'
#!/bin/sh
dir=$1
probe=$2
env -u DISPLAY -u WAYLAND_DISPLAY "$probe" "$dir/entries" "$dir/stop" 2>"$dir/stderr"
echo $? >"$dir/status"
exec sleep 600
PANE
chmod +x "$work/pane.sh"
"$probe" --rows >"$work/rows"

sentinel="78:2d"
num_lock_on() { xset q | grep -q 'Num Lock: *on'; }
set_num_lock() {
  local want=$1
  if { [[ "$want" == 1 ]] && ! num_lock_on; } || { [[ "$want" == 0 ]] && num_lock_on; }; then
    xdotool key Num_Lock
  fi
}

# Types the rows that protocol bit `seen` covers into terminal `name`
# (window class `class`), but those whose description matches `kept`, which
# the terminal keeps for itself or sends as other keys; the terminal's
# command follows.
run_in() {
  local name=$1 class=$2 seen=$3 kept=$4
  shift 4
  scenario=$name
  dir="$work/$name"
  mkdir -p "$dir"
  start_terminal "$name" "$class" "[[ -f '$dir/entries' ]]" "$dir/terminal.log" \
    "$@" "$work/pane.sh" "$dir" "$probe" || return 1
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  local typed=0 rows=0 matched=0 press num_lock row_seen entry description
  # The terminal takes keys once it has the focus and the probe reads them:
  # x until one arrives, on a machine as busy as it may be.
  local warmed=0
  for _ in $(seq 30); do
    xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key x 2>/dev/null || true
    typed=$((typed + 1))
    for _ in $(seq 50); do
      (($(grep -c "^$sentinel\$" "$dir/entries" || true) > 0)) && warmed=1 && break
      sleep 0.02
    done
    ((warmed)) && break
  done
  # Every x typed may still come: the rows count from the last of them.
  for _ in $(seq 250); do
    (($(grep -c "^$sentinel\$" "$dir/entries" || true) >= typed)) && break
    sleep 0.02
  done
  typed="$(grep -c "^$sentinel\$" "$dir/entries" || true)"
  local not_reported=()
  while read -r press num_lock row_seen entry description; do
    ((row_seen & seen)) || continue
    if [[ "$description" =~ $kept ]]; then
      not_reported+=("$description")
      continue
    fi
    # Alt let go after keypad digits enters their code, as on the PC.
    if [[ "$description" =~ ^Alt\+Numpad([0-9]) ]]; then
      entry="$(printf '%02x:00' "${BASH_REMATCH[1]}")"
    fi
    set_num_lock "$num_lock"
    xdotool key "$press" 2>/dev/null
    set_num_lock 0
    # Past the Esc timeout, with room for a busy machine: a lone Esc and the
    # x are two keys.
    if [[ "$press" == *Escape ]]; then sleep 0.5; else sleep 0.05; fi
    xdotool key x
    typed=$((typed + 1))
    rows=$((rows + 1))
    local count=0
    for _ in $(seq 750); do
      count="$(grep -c "^$sentinel\$" "$dir/entries" || true)"
      ((count >= typed)) && break
      sleep 0.02
    done
    if ((count < typed)); then
      fail "$description: the key after it never came"
      break
    fi
    # The entries since the last sentinel but one.
    local got
    got="$(awk -v want="$typed" -v s="$sentinel" '$0 == s { n++; next } n == want - 1 { printf "%s ", $0 }' "$dir/entries")"
    got="${got% }"
    [[ -n "$got" ]] || got="-"
    if [[ "$got" == "$entry" ]]; then
      matched=$((matched + 1))
    else
      fail "$description ($press): $got, the PC gives $entry"
    fi
  done <"$work/rows"
  echo "  $name: $matched of $rows rows give the PC's entry"
  ((${#not_reported[@]} == 0)) ||
    echo "  $name keeps or sends as other keys: ${not_reported[*]}"
  : >"$dir/stop"
  wait_for "key_probe to end" "[[ -s '$dir/status' ]]" || true
  kill "$terminal_pid" 2>/dev/null || true
  wait "$terminal_pid" 2>/dev/null || true
  terminal_pid=""
}

ran=0
if command -v xterm >/dev/null 2>&1; then
  # xterm keeps Shift+Insert, Shift+PgUp and Shift+PgDn (paste, scrolling)
  # and sends the keypad as the top row and the grey keys.
  run_in xterm xterm 16 '^(Shift\+(Insert|PageUp|PageDown)$|.*Numpad)' \
    xterm -geometry 100x40+0+0 -e && ran=$((ran + 1))
else
  echo "SKIP [xterm]: xterm is not installed"
fi
if command -v kitty >/dev/null 2>&1; then
  # Without kitty's own shortcuts (Ctrl+Shift+A begins some, Ctrl+Shift+Up
  # scrolls), which it keeps for itself.
  LIBGL_ALWAYS_SOFTWARE=1 run_in kitty kitty 8 '^$' kitty --config NONE -o clear_all_shortcuts=yes &&
    ran=$((ran + 1))
else
  echo "SKIP [kitty]: kitty is not installed"
fi

if ((failures == 0 && ran == 0)); then
  echo "SKIP: no terminal started here"
  exit 77
fi
finish "key table end-to-end test passed"
