# Sourced by install-deps.sh and build.sh. With SETUP_LOG_DIR set (scripts/run.sh sets
# it), a set-up step writes its full output to a log file in that folder and shows one
# line for itself; a failed step shows the end of its log and the log's path. Without
# it, the steps print everything as before (scripts/test.sh, CI).

# setup_quiet: true when the steps log to files.
setup_quiet() { [ -n "${SETUP_LOG_DIR:-}" ]; }

# setup_log NAME: the path of step NAME's log (the folder is made).
setup_log() {
  mkdir -p "$SETUP_LOG_DIR"
  printf '%s/%s.log' "$SETUP_LOG_DIR" "$1"
}

# setup_failed LOG STATUS WHAT: the failing lines of LOG (from ninja's first FAILED
# line, else its end) and where the rest is; returns STATUS.
setup_failed() {
  local first
  first=$(grep -n -m1 '^FAILED: ' "$1" | cut -d: -f1 || true)
  if [ -n "$first" ]; then
    echo "$3 failed (exit $2); $1 from its first failed step:" >&2
    tail -n "+$first" "$1" | head -n 60 >&2
  else
    echo "$3 failed (exit $2); the last 40 lines of $1:" >&2
    tail -n 40 "$1" >&2
  fi
  echo "full log: $1" >&2
  return "$2"
}

# setup_run LOG WHAT COMMAND...: runs COMMAND with its output appended to LOG.
setup_run() {
  local log=$1 what=$2 status=0
  shift 2
  "$@" >>"$log" 2>&1 || status=$?
  ((status == 0)) || setup_failed "$log" "$status" "$what"
}

# setup_progress LOG LABEL: copies stdin (a ninja build's output) to LOG and keeps
# one line on the terminal with the build's step count.
setup_progress() {
  local log=$1 label=$2 line last=""
  local tty=0
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      last="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
      ((tty)) && printf '\r%s: step %s' "$label" "$last"
    fi
  done
  ((tty)) && [ -n "$last" ] && printf '\r'
  return 0
}
