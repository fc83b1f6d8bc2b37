#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# `ferljet spool` and `ferljet print` end to end: documents of every kind
# in, PCL out, the job's spool file gone afterwards; options checked before
# any work; Ctrl-C cancels a running job cleanly.
set -euo pipefail
FERLJET=$1
SOURCE=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data TMPDIR=$T/tmp
# Console presenters only: a window would wait for a click.
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$TMPDIR"
export LSAN_OPTIONS="suppressions=$SOURCE/src/app/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}

"$FERLJET" printer add Office --model "DeskJet 970" --transport "Print To File" --address "$T/out.pcl" >/dev/null
"$FERLJET" printer add Old --model "DeskJet 690" --transport "Print To File" --address "$T/old.pcl" >/dev/null
printf 'first line\n\tindented\n\fsecond page\n' > "$T/notes.txt"

# spool: three inputs, five pages, the settings of the dialogs.
"$FERLJET" spool Office "$T/notes.txt" "$SOURCE/examples/chart.png" "$SOURCE/examples/sample.pdf" \
  --paper a4 --landscape --quality gray --copies 2 --reverse -o "$T/job.spool" >"$T/spool.out" 2>"$T/spool.err" ||
  { cat "$T/spool.err"; fail "spool"; }
no_sanitizer_report "$T/spool.err"
grep -qxF "ferljet: 7 pages spooled" "$T/spool.err" || { cat "$T/spool.err"; fail "page count"; }
[ ! -e "$T/job.spool.part" ] || fail "partial spool file left"
"$FERLJET" spool dump "$T/job.spool" >"$T/dump.txt" 2>&1 || { cat "$T/dump.txt"; fail "dump"; }
for line in "orientation LONG 2" "paper_size_type LONG 26" "quality LONG 2" "copies LONG 2" \
  "reverseOrderEnabled LONG 1" "duplexEngaged LONG 0" "useAutoDuplexer LONG 1" "safe_margins LONG 0" \
  "first_page LONG 0" "last_page LONG 2147483647" "xres LONG 300"; do
  grep -qxF "$line" "$T/dump.txt" || { cat "$T/dump.txt"; fail "no '$line' in the settings"; }
done
grep -q "^page 7 " "$T/dump.txt" || fail "seven pages expected"

# --pages counts across the files.
"$FERLJET" spool Office "$T/notes.txt" "$SOURCE/examples/sample.pdf" --pages 2-3 -o "$T/range.spool" >/dev/null 2>"$T/range.err"
grep -qxF "ferljet: 2 pages spooled" "$T/range.err" || { cat "$T/range.err"; fail "page range"; }
grep -qxF "first_page LONG 2" <("$FERLJET" spool dump "$T/range.spool") || fail "first_page"

# print: spooled, printed, the spool file removed.
"$FERLJET" print Office "$T/notes.txt" --quality faster >"$T/print.out" 2>"$T/print.err" || { cat "$T/print.err"; fail "print"; }
no_sanitizer_report "$T/print.err"
grep -qxF "ferljet: Completed" "$T/print.err" || { cat "$T/print.err"; fail "not completed"; }
[ -s "$T/out.pcl" ] || fail "no PCL written"
[ -z "$(ls -A "$TMPDIR")" ] || fail "spool file left in TMPDIR: $(ls "$TMPDIR")"

# Bad options and inputs: a clear message, a non-zero exit, nothing written.
head -c 3000 /dev/urandom > "$T/binary.dat"
printf '\0\1\2\3' >> "$T/binary.dat"
check_refused() {
  local expect=$1
  shift
  if "$FERLJET" "$@" >"$T/bad.out" 2>"$T/bad.err"; then fail "accepted: $*"; fi
  no_sanitizer_report "$T/bad.err"
  grep -qF -- "$expect" "$T/bad.err" || { cat "$T/bad.err"; fail "no '$expect' for: $*"; }
}
check_refused "--pages" spool Office "$T/notes.txt" --pages 3-2 -o "$T/x.spool"
check_refused "--pages" spool Office "$T/notes.txt" --pages 0 -o "$T/x.spool"
check_refused "selects no page" spool Office "$T/notes.txt" --pages 9-12 -o "$T/x.spool"
check_refused "--copies" spool Office "$T/notes.txt" --copies 0 -o "$T/x.spool"
check_refused "--quality" spool Office "$T/notes.txt" --quality best -o "$T/x.spool"
check_refused "no two-sided printing module" spool Old "$T/notes.txt" --duplex auto -o "$T/x.spool"
check_refused "not a PDF, PostScript, PNG, JPEG or BMP file, nor UTF-8 text" spool Office "$T/binary.dat" -o "$T/x.spool"
check_refused "no printer named 'Nobody'" print Nobody "$T/notes.txt"
# Printer command streams are not documents, whatever their name.
printf '\033E\033&l0O hello\f\033E' > "$T/job.txt"
check_refused "printer commands" spool Office "$T/job.txt" -o "$T/x.spool"
# PostScript prints as its pages.
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont\n1 1 2 { 72 700 moveto (Page) show showpage } for\n' \
  > "$T/two.ps"
"$FERLJET" spool Office "$T/two.ps" -o "$T/ps.spool" >/dev/null 2>"$T/ps.err" || { cat "$T/ps.err"; fail "PostScript"; }
grep -qxF "ferljet: 2 pages spooled" "$T/ps.err" || { cat "$T/ps.err"; fail "PostScript pages"; }
# More than 500 pages: refused without a terminal to ask on, unless allowed.
for i in $(seq 1 $((61 * 501))); do echo x; done > "$T/long.txt"
if setsid -w "$FERLJET" spool Office "$T/long.txt" -o "$T/x.spool" >"$T/bad.out" 2>"$T/bad.err" </dev/null; then
  fail "501 pages spooled without consent"
fi
grep -qF -- "would print 501 pages" "$T/bad.err" || { cat "$T/bad.err"; fail "no page limit message"; }
"$FERLJET" spool Office "$T/long.txt" --no-page-limit -o "$T/long.spool" >/dev/null 2>"$T/long.err" ||
  { cat "$T/long.err"; fail "--no-page-limit"; }
grep -qxF "ferljet: 501 pages spooled" "$T/long.err" || { cat "$T/long.err"; fail "501 pages"; }
rm -f "$T/long.spool" "$T/ps.spool"
# Without a controlling terminal nobody could confirm the page flip.
if setsid -w "$FERLJET" print Office "$T/notes.txt" --duplex manual >"$T/bad.out" 2>"$T/bad.err" </dev/null; then
  fail "manual two-sided accepted without a terminal"
fi
grep -qF "needs a terminal" "$T/bad.err" || { cat "$T/bad.err"; fail "no terminal message"; }
[ ! -e "$T/x.spool" ] && [ ! -e "$T/x.spool.part" ] || fail "a refused spool left a file"
[ -z "$(ls -A "$TMPDIR")" ] || fail "spool file left in TMPDIR"

# Ctrl-C during the job: the page and the job still end, status Cancelled.
rm -f "$T/out.pcl"
"$FERLJET" spool Office "$SOURCE/examples/sample.pdf" -o "$T/long.spool" >/dev/null 2>&1
"$FERLJET" take-job Office "$T/long.spool" >"$T/cancel.out" 2>"$T/cancel.err" &
job=$!
for _ in $(seq 1 600); do
  grep -q "Page: 1/4" "$T/cancel.err" 2>/dev/null && break
  sleep 0.05
done
kill -INT "$job"
wait "$job" || true
no_sanitizer_report "$T/cancel.err"
grep -qxF "status Cancelled" "$T/cancel.out" || { cat "$T/cancel.out" "$T/cancel.err"; fail "not cancelled"; }
# What was sent stays, under a name that says the job is incomplete.
[ ! -e "$T/out.pcl" ] || fail "a cancelled job left its file under the job's name"
tail -c 12 "$T/out.pcl.incomplete" | od -c | grep -q "%   -   1   2   3   4   5   X" || fail "the job's end was not sent"
echo "ok"
