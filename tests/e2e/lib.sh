# What the end-to-end scripts (and the benchmarks on a private Xvfb) share: a
# work folder cleaned up however the script ends, counting failures, the
# pass/fail ending, skipping what cannot run, waiting with a bound, a private
# Xvfb and the terminals started on it. Sourced; `scenario`, when set, names
# the case in each failure.

failures=0

# Ends the script as skipped (status 77) unless every tool named after `what`
# (what cannot run without them) is on the PATH.
skip_without() { # what tool...
  local what=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed, $what cannot run"
      exit 77
    fi
  done
}

# Sets `python` to a Python 3 that has Pillow, or ends the script as skipped.
skip_without_pillow() {
  local candidate
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import PIL' 2>/dev/null; then
      python=$candidate
      return 0
    fi
  done
  echo "SKIP: Pillow (python3-pil) is not installed"
  exit 77
}

# Makes the script's work folder (`work`) and a tmux socket name of its own
# (`socket`, from `name`), and arranges that when the script ends, however it
# ends, the tmux server on that socket, the Xvfb in `xvfb_pid` and the
# terminal in `terminal_pid` are stopped, the shell lines in `cleanups` run,
# and the folder is removed (kept, and named, when KEEP is set).
begin_e2e() {
  local name=$1
  work="$(mktemp -d)"
  socket="velmox-$name-$$-${RANDOM}"
  xvfb_pid=""
  terminal_pid=""
  cleanups=()
  trap end_e2e EXIT
}

end_e2e() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  local cleanup
  for cleanup in "${cleanups[@]}"; do eval "$cleanup" || true; done
  local pid
  for pid in $terminal_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  if [[ -n "${KEEP:-}" ]]; then echo "kept $work"; else rm -rf "$work"; fi
}

# The ending: status 1 with the count of failures, else `passed` (a line to
# print, if given) and status 0.
finish() {
  scenario=""
  if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
  fi
  [[ -z "${1:-}" ]] || echo "$1"
  exit 0
}

fail() {
  echo "FAIL${scenario:+ [$scenario]}: $*"
  failures=$((failures + 1))
}

# Runs `check` (a shell command) until it succeeds, for at most 20 seconds.
wait_for() {
  local what=$1 check=$2
  for _ in $(seq 200); do
    if eval "$check"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $what"
  return 1
}

# Starts a private Xvfb on a free display number (extra Xvfb arguments may
# follow `work`, a folder for its note of the number), of 1920 x 1200 pixels
# or the size in `xvfb_screen` ("WIDTHxHEIGHT"), sets DISPLAY and xvfb_pid,
# and returns once it accepts clients.
start_xvfb() {
  local work=$1
  shift
  Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1920x1200}x24" -nolisten tcp "$@" \
    3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  # read succeeds only once the whole line, newline included, is there.
  wait_for "Xvfb" "read -r number <'$work/display'" || return 1
  read -r number <"$work/display"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

# For the benchmarks on a private Xvfb: ends the script with status 1 unless
# every tool named after `name` is on the PATH, then makes the work folder
# (begin_e2e) and starts the Xvfb with -noreset: it stays as it is when the
# last client of one measured run goes and the next one's comes.
begin_xvfb_bench() { # name tool...
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
  done
  begin_e2e "$name"
  # More of Xvfb's arguments, if the bench sets them (more screens).
  start_xvfb "$work" -noreset ${xvfb_arguments[@]+"${xvfb_arguments[@]}"} || exit 1
}

# Starts a terminal, the command that follows `log` with its output in
# `log`, its pid in `terminal_pid`, and waits up to 15 seconds for its X
# window of class `class` (in `window`) while `ready`, a shell command, says
# whether what runs in it has begun. A terminal that ends first or does not
# get there cannot run here: it is stopped and the case `name` is skipped
# with its last lines (status 1).
start_terminal() { # name class ready log command...
  local name=$1 class=$2 ready=$3 log=$4
  shift 4
  "$@" >"$log" 2>&1 &
  terminal_pid=$!
  window=""
  for _ in $(seq 150); do
    if terminal_ready "$class" "$ready"; then return 0; fi
    if ! kill -0 "$terminal_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if terminal_ready "$class" "$ready"; then return 0; fi
  echo "SKIP [$name]: the terminal did not start here: $(tail -3 "$log" | tr '\n' ' ')"
  kill "$terminal_pid" 2>/dev/null || true
  terminal_pid=""
  return 1
}

# Whether a window of X class `class` is there (the first in `window`) and
# `ready` succeeds.
terminal_ready() { # class ready
  window="$(xdotool search --class "$1" 2>/dev/null | head -1)" && [[ -n "$window" ]] && eval "$2"
}

# A screenshot of the X window `window` in `name`.png, and the picture in it
# read at each framebuffer pixel's centre in `name`.sampled.png.
sample_window() {
  local window=$1 name=$2
  import -window "$window" "$name.png" 2>/dev/null &&
    convert "$name.png" -sample '320x200!' "$name.sampled.png"
}

# How many pixels two pictures of the same size differ in.
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# The command lines of the README's first ```sh block holding a line that
# matches `pattern` (an extended regular expression), without their comments.
readme_block() { # README pattern
  awk -v pattern="$2" '
    /^```/ { if (code && found) exit; code = /^```sh/; n = 0; next }
    code { sub(/[[:space:]]+#.*$/, ""); block[++n] = $0; if ($0 ~ pattern) found = 1 }
    END { if (found) for (i = 1; i <= n; i++) print block[i] }' "$1"
}

# Creates a throwaway user of its own (`test_user`, home `test_home`) that
# end_e2e removes again with its home, and sets `as_user`, the command that
# runs a shell line as that user in a login shell (its PATH from Debian's
# profile files). Fails when not root or without useradd.
make_test_user() {
  test_user="velmox-test-$$"
  test_home="$(mktemp -d)/home"
  useradd --create-home --home-dir "$test_home" --shell /bin/bash "$test_user" || return 1
  chmod 755 "$(dirname "$test_home")"
  cleanups+=("userdel --remove '$test_user' 2>/dev/null; rm -rf '$(dirname "$test_home")'")
  as_user=(su - "$test_user" -c)
}
