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
