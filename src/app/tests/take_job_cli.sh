#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The ferljet program end to end: add a printer, write a three-page spool
# file, dump it, print it; then a truncated copy must be refused with 'baad',
# nothing sent, and no sanitizer report.
set -euo pipefail
FERLJET=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data
# Console presenters only: a window would wait for a click.
unset DISPLAY WAYLAND_DISPLAY
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_line() { grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "no line '$2' in $1"; }; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}

for cmd in "" "printer" "printer add" "printer list" "printer show" "printer models" "spool" "spool dump" "spool sample" "take-job"; do
  # shellcheck disable=SC2086
  "$FERLJET" $cmd --help > "$T/help.txt" || fail "ferljet $cmd --help"
  grep -q "Usage" "$T/help.txt" || fail "ferljet $cmd --help prints no usage"
done

"$FERLJET" printer add Office --model "DeskJet 970" --transport "Print To File" \
  --address "$T/out.pcl" --paper a4 > /dev/null
"$FERLJET" --settings-dir "$T/other" printer add Serial --model "DeskJet 890" \
  --transport "Serial Port" > /dev/null
[ -d "$T/other/ferljet/printers/Serial" ] || fail "--settings-dir is not used"
"$FERLJET" --settings-dir "$T/other" printer show Serial --attributes > "$T/show.txt"
while IFS= read -r line; do expect_line "$T/show.txt" "$line"; done <<'LINES'
Printer Name TEXT "Serial"
Printer Name msg TEXT "Serial"
Comments TEXT "DeskJet 890"
transport TEXT "Serial Port"
paper size LONG 2
UI Language LONG 0
_serial/DataRate TEXT "57600"
_serial/StopBits TEXT "1"
_serial/DataBits TEXT "8"
_serial/Parity TEXT "No"
_serial/FlowControl TEXT "No"
LINES
"$FERLJET" printer show Office --attributes > "$T/show.txt"
expect_line "$T/show.txt" 'paper size LONG 26'
expect_line "$T/show.txt" "transport_address TEXT \"$T/out.pcl\""
if grep -q "_serial" "$T/show.txt"; then fail "serial settings on a file printer"; fi
"$FERLJET" printer list > "$T/list.txt"
expect_line "$T/list.txt" "Office	DeskJet 970	Print To File	$T/out.pcl"

# Names that would leave the printers folder are refused, and nothing is made.
for bad in "../evil" ".hidden" "a/b" ""; do
  if "$FERLJET" printer add "$bad" --model "DeskJet 970" --transport "Print To File" 2> "$T/err.txt"; then
    fail "printer name '$bad' accepted"
  fi
  grep -q "not a usable printer name" "$T/err.txt" || fail "no clear error for printer name '$bad'"
done
for bad in $'two\nlines' $'tab\there' $'esc\x1b[2J'; do
  if "$FERLJET" printer add "$bad" --model "DeskJet 970" --transport "Print To File" 2> "$T/err.txt"; then
    fail "printer name with a control character accepted"
  fi
  grep -q "must not hold control characters" "$T/err.txt" || fail "no clear error for a control character"
done
if "$FERLJET" printer add Other --model "DeskJet 970" --transport $'Print\nTo File' 2> "$T/err.txt"; then
  fail "transport name with a line break accepted"
fi
if "$FERLJET" printer add Other --model "DeskJet 970" --transport "../x" 2> "$T/err.txt"; then
  fail "transport name '../x' accepted"
fi
if "$FERLJET" printer add Other --model "LaserJet 4" --transport "Print To File" 2> "$T/err.txt"; then
  fail "an unknown model accepted"
fi
"$FERLJET" printer models > "$T/models.txt"
grep -qx "  DeskJet 970" "$T/models.txt" || fail "printer models"
[ "$(ls "$T/config/ferljet/printers")" = "Office" ] || fail "refused printers left folders behind"

"$FERLJET" spool sample "$T/job.spool" --pages 3 > /dev/null
"$FERLJET" spool dump "$T/job.spool" > "$T/dump.txt"
expect_line "$T/dump.txt" "pages 3"
expect_line "$T/dump.txt" "settings what okok"
expect_line "$T/dump.txt" "paper_rect RECT 0 0 612 792"
expect_line "$T/dump.txt" "printable_rect RECT 18 18 594 756"
expect_line "$T/dump.txt" "quality LONG 0"
expect_line "$T/dump.txt" "last_page LONG 2147483647"
[ "$(grep -c '^page [123] offset [0-9]* pictures 2$' "$T/dump.txt")" = 3 ] || fail "page lines"

"$FERLJET" take-job Office "$T/job.spool" > "$T/take.txt" 2> "$T/take.err"
expect_line "$T/take.txt" "reply okok"
expect_line "$T/take.txt" "status Completed"
no_sanitizer_report "$T/take.err"
[ -s "$T/out.pcl" ] || fail "nothing was printed to the file"

# A settings name with a terminal command and a line break is shown escaped.
cp "$T/job.spool" "$T/esc.spool"
at=$(grep -obUa 'safe_margins' "$T/esc.spool" | head -1 | cut -d: -f1)
printf 'sa\x1b[2J\nmargi' | dd of="$T/esc.spool" bs=1 seek="$at" conv=notrunc status=none
"$FERLJET" spool dump "$T/esc.spool" > "$T/esc.txt"
if grep -q $'\x1b' "$T/esc.txt"; then fail "spool dump passes an escape byte through"; fi
expect_line "$T/esc.txt" 'sa\x1B[2J\nmargi LONG 0'

# A truncated copy: a clear error, reply 'baad', nothing sent.
size=$(stat -c %s "$T/job.spool")
head -c $((size - 30)) "$T/job.spool" > "$T/cut.spool"
rm -f "$T/out.pcl"
set +e
"$FERLJET" take-job Office "$T/cut.spool" > "$T/cut.txt" 2> "$T/cut.err"
rc=$?
set -e
[ "$rc" = 1 ] || { cat "$T/cut.err" >&2; fail "exit status $rc for a refused job"; }
expect_line "$T/cut.txt" "reply baad"
grep -q "cannot be printed: The " "$T/cut.err" || { cat "$T/cut.err" >&2; fail "no clear error"; }
no_sanitizer_report "$T/cut.err"
[ ! -e "$T/out.pcl" ] || fail "a refused job sent data"
if "$FERLJET" spool dump "$T/cut.spool" > /dev/null 2> "$T/dump.err"; then fail "dump of a cut file succeeded"; fi
no_sanitizer_report "$T/dump.err"

# A transport that is not installed: its alert, and a job that did not print.
# (printer add checks the name, so the add-on goes away after the add.)
mkdir -p "$XDG_DATA_HOME/ferljet/add-ons/Print/transport"
: > "$XDG_DATA_HOME/ferljet/add-ons/Print/transport/No Such Port"
"$FERLJET" printer add Nowhere --model "DeskJet 970" --transport "no such port" > /dev/null
rm "$XDG_DATA_HOME/ferljet/add-ons/Print/transport/No Such Port"
set +e
"$FERLJET" take-job Nowhere "$T/job.spool" > "$T/none.txt" 2> "$T/none.err"
rc=$?
set -e
[ "$rc" = 1 ] || { cat "$T/none.err" >&2; fail "exit status $rc for a missing transport"; }
expect_line "$T/none.txt" "reply baad"
expect_line "$T/none.txt" "status Cancelled"
grep -q "^ferljet: Failed to load transport add-on" "$T/none.err" || fail "no alert for a missing transport"
grep -q "^ferljet: the job did not print: .*No Such Port" "$T/none.err" || fail "no reason for a missing transport"
no_sanitizer_report "$T/none.err"

# The installed layout: bin/ferljet finds its driver in the private folder
# ../lib/ferljet (the default prefix's library folder).
mkdir -p "$T/inst/bin" "$T/inst/lib/ferljet"
cp "$FERLJET" "$T/inst/bin/ferljet"
ln -s "$(cd "$(dirname "$FERLJET")" && pwd)/libferljet.so" "$T/inst/lib/ferljet/libferljet.so"
"$T/inst/bin/ferljet" resources list > "$T/res.txt" 2> "$T/res.err" || { cat "$T/res.err" >&2; fail "installed program finds no driver"; }
grep -q "^cat1	3	" "$T/res.txt" || fail "installed program lists no resources"

if "$FERLJET" take-job "../Office" "$T/job.spool" 2> "$T/err.txt"; then fail "printer path accepted"; fi
if "$FERLJET" take-job Nobody "$T/job.spool" 2> "$T/err.txt"; then fail "missing printer accepted"; fi
echo "take_job_cli: all checks passed"
