# What the end-to-end scripts share: counting failures, and waiting with a
# bound. Sourced; `scenario`, when set, names the case in each failure.

failures=0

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
# follow `work`, a folder for its note of the number), sets DISPLAY and
# xvfb_pid, and returns once it accepts clients.
start_xvfb() {
  local work=$1
  shift
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp "$@" 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  # read succeeds only once the whole line, newline included, is there.
  wait_for "Xvfb" "read -r number <'$work/display'" || return 1
  read -r number <"$work/display"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}
