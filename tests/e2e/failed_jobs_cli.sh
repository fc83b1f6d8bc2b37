#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Jobs that do not print are never reported as printed: for every way a
# transport fails, `print` and `take-job` exit 1 with the reason, the reply
# is 'baad' and the status "Cancelled"; `service` exits 1 with the reason.
# SIGTERM and SIGHUP cancel a job as Ctrl-C does; the spool file is private
# while it prints and gone afterwards; an installed copy without add-ons
# does not borrow the build tree's.
set -euo pipefail
FERLJET=$1
SOURCE=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data TMPDIR=$T/tmp XDG_RUNTIME_DIR=$T/run
unset DISPLAY WAYLAND_DISPLAY PRINTER LPDEST
mkdir -p "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LSAN_OPTIONS="suppressions=$SOURCE/src/app/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}
no_leftovers() {
  [ -z "$(ls -A "$TMPDIR")$(ls -A "$XDG_RUNTIME_DIR")" ] || fail "left behind: $(ls -A "$TMPDIR" "$XDG_RUNTIME_DIR")"
}
add() { "$FERLJET" printer add "$@" > /dev/null 2>&1 || fail "printer add $*"; }

# A port where nothing listens: bound, then closed.
free_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
mkdir -p "$XDG_DATA_HOME/ferljet/add-ons/Print/transport"
: > "$XDG_DATA_HOME/ferljet/add-ons/Print/transport/Gone Port"
add Gone --model "DeskJet 970" --transport "Gone Port"
rm "$XDG_DATA_HOME/ferljet/add-ons/Print/transport/Gone Port"
add Refused --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$free_port"
add Existing --model "DeskJet 970" --transport "Print To File" --address "$T/existing.pcl"
add Dangling --model "DeskJet 970" --transport "Print To File" --address "$T/dangling.pcl"
add Full --model "DeskJet 970" --transport "USB Port" --address /dev/full
add NoDevice --model "DeskJet 970" --transport "USB Port" --address /dev/usb/ferljet-none
# What appears at a file printer's address after it was added.
printf 'an earlier job\n' > "$T/existing.pcl"
ln -s "$T/nowhere/x.pcl" "$T/dangling.pcl"
printf 'one line\n' > "$T/doc.txt"
"$FERLJET" spool sample "$T/job.spool" --pages 1 > /dev/null

# printer | the reason on stderr
while IFS='|' read -r printer reason; do
  for how in print take-job; do
    cp "$T/job.spool" "$T/this.spool"
    set +e
    if [ "$how" = print ]; then
      "$FERLJET" print "$printer" "$T/doc.txt" > "$T/out.txt" 2> "$T/err.txt"
    else
      "$FERLJET" take-job "$printer" "$T/this.spool" > "$T/out.txt" 2> "$T/err.txt"
    fi
    rc=$?
    set -e
    [ "$rc" = 1 ] || { cat "$T/err.txt" >&2; fail "$how $printer: exit status $rc"; }
    grep -q "^ferljet: the job did not print: .*$reason" "$T/err.txt" || { cat "$T/err.txt" >&2; fail "$how $printer: no '$reason'"; }
    if grep -q "Completed" "$T/out.txt" "$T/err.txt"; then fail "$how $printer: reported as completed"; fi
    if [ "$how" = take-job ]; then
      grep -qx "reply baad" "$T/out.txt" || fail "take-job $printer: reply"
      grep -qx "status Cancelled" "$T/out.txt" || fail "take-job $printer: status"
    fi
    no_sanitizer_report "$T/err.txt"
    no_leftovers
  done
done <<'TABLE'
Gone|no transport add-on named "Gone Port"
Refused|cannot connect to 127.0.0.1:[0-9]*: connection refused
Existing|existing.pcl exists; it is not overwritten
Dangling|dangling.pcl is a symbolic link
Full|Writing to the printer failed: no space left on device
NoDevice|cannot open /dev/usb/ferljet-none: no such file or directory
TABLE
[ "$(cat "$T/existing.pcl")" = "an earlier job" ] || fail "the existing file was changed"

set +e
"$FERLJET" service Refused test-page > "$T/out.txt" 2> "$T/err.txt"
rc=$?
set -e
[ "$rc" = 1 ] || fail "service to a refusing printer: exit status $rc"
grep -q "connection refused" "$T/err.txt" || { cat "$T/err.txt" >&2; fail "service: no reason"; }

# SIGTERM and SIGHUP while a job prints: the page and the job end, the job
# is "Cancelled" (exit 130), its file says it is incomplete, and the spool
# file (private while it prints) is gone.
add Office --model "DeskJet 970" --transport "Print To File" --address "$T/pcl/"
mkdir -p "$T/pcl"
for signal in TERM HUP; do
  "$FERLJET" print Office "$SOURCE/examples/sample.pdf" > "$T/sig.out" 2> "$T/sig.err" &
  job=$!
  for _ in $(seq 1 600); do
    grep -q "Page: 1/4" "$T/sig.err" 2>/dev/null && break
    sleep 0.05
  done
  folder=$(ls -d "$XDG_RUNTIME_DIR"/ferljet-job-* 2>/dev/null | head -1)
  [ -n "$folder" ] || fail "no spool folder in XDG_RUNTIME_DIR while printing"
  [ "$(stat -c %a "$folder")" = 700 ] || fail "spool folder mode $(stat -c %a "$folder")"
  [ "$(stat -c %a "$folder/job.spool")" = 600 ] || fail "spool file mode $(stat -c %a "$folder/job.spool")"
  kill -"$signal" "$job"
  set +e
  wait "$job"
  rc=$?
  set -e
  [ "$rc" = 130 ] || { cat "$T/sig.err" >&2; fail "SIG$signal: exit status $rc"; }
  grep -qxF "ferljet: Cancelled" "$T/sig.err" || { cat "$T/sig.err" >&2; fail "SIG$signal: not cancelled"; }
  no_sanitizer_report "$T/sig.err"
  no_leftovers
done
[ -z "$(ls "$T/pcl" | grep -v '\.incomplete$')" ] || fail "a cancelled job left a file under a job's name: $(ls "$T/pcl")"
[ "$(ls "$T/pcl" | wc -l)" = 2 ] || fail "expected two incomplete files: $(ls "$T/pcl")"
for f in "$T"/pcl/*.incomplete; do
  tail -c 12 "$f" | od -c | grep -q "%   -   1   2   3   4   5   X" || fail "the job's end was not sent in $f"
done

# A signal after the command's last look at its signals, before the job has
# started printing (the test transport raises it while the connection
# opens): the job is cancelled, never printed in full and reported done.
cp "$(dirname "$FERLJET")/test-add-ons/system/Print/transport/Test Recorder" \
  "$XDG_DATA_HOME/ferljet/add-ons/Print/transport/"
add Late --model "DeskJet 970" --transport "Test Recorder"
set +e
FERLJET_TEST_SIGNAL_AT_INIT=15 "$FERLJET" print Late "$T/doc.txt" > "$T/late.out" 2> "$T/late.err"
rc=$?
set -e
[ "$rc" = 130 ] || { cat "$T/late.err" >&2; fail "signal before the job started: exit status $rc"; }
grep -qxF "ferljet: Cancelled" "$T/late.err" || { cat "$T/late.err" >&2; fail "signal before the job started: not cancelled"; }
if grep -q "Completed" "$T/late.out" "$T/late.err"; then fail "signal before the job started: reported as completed"; fi
no_sanitizer_report "$T/late.err"
no_leftovers

# Without XDG_RUNTIME_DIR the spool file goes to TMPDIR, and is gone after.
env -u XDG_RUNTIME_DIR "$FERLJET" print Office "$T/doc.txt" > /dev/null 2> "$T/tmp.err" || { cat "$T/tmp.err" >&2; fail "print"; }
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"

# An installed copy without its add-ons does not load the build tree's.
mkdir -p "$T/inst/bin" "$T/inst/lib/ferljet"
cp "$FERLJET" "$T/inst/bin/ferljet"
cp "$(dirname "$FERLJET")/libferljet.so" "$T/inst/lib/ferljet/libferljet.so"
set +e
# (The build's program also knows the build's driver file: two copies of
# the same globals, which is no fault here.)
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0 "$T/inst/bin/ferljet" print Office "$T/doc.txt" > /dev/null 2> "$T/inst.err"
rc=$?
set -e
[ "$rc" = 1 ] || { cat "$T/inst.err" >&2; fail "installed copy without add-ons: exit status $rc"; }
grep -q 'no transport add-on named "Print To File"' "$T/inst.err" || { cat "$T/inst.err" >&2; fail "installed copy: no reason"; }
echo "failed_jobs_cli: all checks passed"
