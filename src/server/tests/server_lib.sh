# SPDX-License-Identifier: GPL-2.0-or-later
# Shared by the server tests: temporary folders, a "Print To File" DeskJet
# 970, a free localhost port, and starting and stopping `ferljet server`
# (by its pid). Source it with FERLJET set to the program.
set -euo pipefail
T=$(mktemp -d)
SERVER_PID=
stop_server() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2> /dev/null; then
    kill -TERM "$SERVER_PID" 2> /dev/null || true
    for _ in $(seq 1 300); do kill -0 "$SERVER_PID" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$SERVER_PID" 2> /dev/null || true
  fi
  SERVER_PID=
}
cleanup_server_test() {
  stop_server
  if [ -n "${EXTRA_CLEANUP:-}" ]; then eval "$EXTRA_CLEANUP"; fi
  rm -rf "$T"
}
trap cleanup_server_test EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_STATE_HOME=$T/state
# The tests' Python helpers write no __pycache__ beside themselves (one that
# imports another would): nothing outside the temporary folder.
export PYTHONDONTWRITEBYTECODE=1
unset DISPLAY WAYLAND_DISPLAY
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() {
  echo "FAIL: $*" >&2
  [ -f "$T/server.log" ] && tail -n 40 "$T/server.log" >&2
  exit 1
}
no_sanitizer_report() {
  if grep -a -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

add_printer() {  # NAME OUTFOLDER
  mkdir -p "$2"
  "$FERLJET" printer add "$1" --model "DeskJet 970" --transport "Print To File" --address "$2" > /dev/null
}

# Starts the server on a free port (PORT, URI_BASE set) and waits until the
# printer READY_PRINTER answers; a port taken by someone else meanwhile is
# tried again with another.
start_server() {
  for _ in 1 2 3 4 5; do
    PORT=$(free_port)
    "$FERLJET" server --port "$PORT" "$@" > "$T/server.log" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 1 200); do
      if ! kill -0 "$SERVER_PID" 2> /dev/null; then break; fi
      if grep -q "Starting system" "$T/server.log" 2> /dev/null &&
         ipptool -T 5 "ipp://localhost:$PORT/ipp/print/$READY_PRINTER" "$HERE/ready.test" > /dev/null 2>&1; then
        URI_BASE="ipp://localhost:$PORT/ipp/print"
        # printer-up-time counts whole seconds and must be above 0.
        sleep 1.1
        return 0
      fi
      sleep 0.1
    done
    stop_server
    if ! grep -q "cannot listen" "$T/server.log"; then fail "the server did not start"; fi
  done
  fail "no free port for the server"
}

# Prints FILE on printer NAME with ipptool (job attributes as ipptool -d
# definitions for print-job.test) and waits up to 120 s for the job to end;
# prints the job's final state, message and impressions.
submit_file() {  # NAME FILE FORMAT [-d name=value...] -> job id
  local name=$1 file=$2 format=$3
  shift 3
  ipptool -T 60 -t -d "format=$format" -d copies=1 -d media=na_letter_8.5x11in -d quality=4 \
    -d colormode=color -d orientation=3 -d sides=one-sided "$@" -f "$file" "$URI_BASE/$name" \
    "$HERE/print-job.test" > "$T/submit.out" 2>&1 || { cat "$T/submit.out" >&2; fail "ipptool could not print $file"; }
  sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$T/submit.out" | head -n 1
}
job_state() {  # NAME JOB
  ipptool -T 10 -t -d "job=$2" "$URI_BASE/$1" "$HERE/job-state.test" 2>&1 |
    grep -a -E '^\s+(job-state \(enum\)|job-state-reasons|job-state-message|job-impressions-completed|time-at-completed)' || true
}
wait_job() {  # NAME JOB
  local state
  for _ in $(seq 1 1200); do
    state=$(job_state "$1" "$2")
    # A job's state is its last once it has a completion time: a job cancelled
    # while its pages arrive is aborted for a moment before it is canceled.
    if grep -q -E 'job-state \(enum\) = (completed|aborted|canceled)' <<< "$state" &&
      grep -q -E 'time-at-completed \(integer\) = [1-9]' <<< "$state"; then
      echo "$state"
      return 0
    fi
    sleep 0.1
  done
  fail "job $2 did not end: $state"
}
print_file() {  # NAME FILE FORMAT [-d name=value...]
  local job
  job=$(submit_file "$@")
  [ -n "$job" ] || fail "no job id for $2"
  wait_job "$1" "$job"
}

pages_of() {  # PCL -> number of pages decoded
  rm -rf "$T/render"
  mkdir -p "$T/render"
  "$FERLJET" pcl render "$1" -o "$T/render/p" > /dev/null
  find "$T/render" -name 'p-*.png' | wc -l
}
