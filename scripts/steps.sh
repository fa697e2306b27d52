# shellcheck shell=bash
# What the scripts share: each step says in one line what it does (`step`),
# and when the script fails, the step it was in is named. Sourced by scripts
# that run with `set -e`.

step_script="$(basename "$0")"
step_now=""

step() {
  step_now=$1
  echo "$step_script: $1" >&2
}

report_failed_step() {
  local status=$?
  if ((status != 0)) && [[ -n "$step_now" ]]; then
    echo "$step_script: FAILED while $step_now (status $status)" >&2
  fi
}
trap report_failed_step EXIT

# Runs a command whose output is noise when it works: kept, and shown only
# when it fails.
quietly() {
  local log
  log="$(mktemp)"
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
  else
    local status=$?
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  fi
}
