#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# `ferljet print` of PDFs prints while it spools. Its PCL is that of the
# same job spooled first and then printed (`ferljet spool`, `ferljet
# take-job`), with page ranges, either page order, copies and several
# files. A page that cannot be drawn after earlier pages were sent fails the
# job: exit 1, the reason named, never "Completed", the job's end sent; one
# that fails before any page was sent sends nothing.
set -euo pipefail
FERLJET=$1
SOURCE=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data TMPDIR=$T/tmp
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$TMPDIR"
export LSAN_OPTIONS="suppressions=$SOURCE/src/app/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}

# A PDF of N pages of large text whose page tree claims CLAIMED pages.
make_pdf() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, n, claimed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + i) for i in range(n)) + b"] /Count %d >>" % claimed,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i in range(n):
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                b" /Resources << /Font << /F1 3 0 R >> >> >>" % (4 + n + i))
for i in range(n):
    text = b"BT /F1 60 Tf 100 %d Td (Page %d) Tj ET" % (650 - 40 * i, i + 1)
    objs.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
out, offsets = b"%PDF-1.4\n", []
for k, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % k + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(path, "wb").write(out)
PY
}
make_pdf "$T/three.pdf" 3 3
make_pdf "$T/short.pdf" 2 3  # page 3 cannot be read

"$FERLJET" printer add Office --model "DeskJet 970" --transport "Print To File" --address "$T/out.pcl" >/dev/null

# The same PCL as the job spooled first, for each set of options.
same_as_spooled() {
  rm -f "$T/out.pcl"
  "$FERLJET" spool Office "$@" -o "$T/job.spool" >/dev/null 2>"$T/spool.err" || { cat "$T/spool.err"; fail "spool $*"; }
  "$FERLJET" take-job Office "$T/job.spool" >/dev/null 2>"$T/take.err" || { cat "$T/take.err"; fail "take-job $*"; }
  mv "$T/out.pcl" "$T/spooled.pcl"
  "$FERLJET" print Office "$@" --console >/dev/null 2>"$T/print.err" || { cat "$T/print.err"; fail "print $*"; }
  no_sanitizer_report "$T/print.err"
  grep -qxF "ferljet: Completed" "$T/print.err" || { cat "$T/print.err"; fail "print $*: not completed"; }
  cmp -s "$T/spooled.pcl" "$T/out.pcl" || fail "print $*: not the PCL of the spooled job"
}
same_as_spooled "$SOURCE/examples/sample.pdf"
same_as_spooled "$SOURCE/examples/sample.pdf" --reverse
same_as_spooled "$SOURCE/examples/sample.pdf" --pages 2-3 --quality gray
same_as_spooled "$SOURCE/examples/sample.pdf" "$T/three.pdf" --pages 1,3,5- --reverse
same_as_spooled "$T/three.pdf" --copies 2 --landscape
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"

job_end() { tail -c 11 "$1" | od -An -c | tr -d ' \n'; }

# Page 3 fails after pages 1 and 2 were sent (first page first).
rm -f "$T/out.pcl"
set +e
"$FERLJET" print Office "$T/short.pdf" --reverse --console >"$T/fail.out" 2>"$T/fail.err"
rc=$?
set -e
no_sanitizer_report "$T/fail.err"
[ "$rc" = 1 ] || { cat "$T/fail.err"; fail "a page that failed mid-job: exit status $rc"; }
grep -qF "stopped before its end" "$T/fail.err" || { cat "$T/fail.err"; fail "mid-job failure: not said"; }
grep -qF "short.pdf: page 3 cannot be read" "$T/fail.err" || { cat "$T/fail.err"; fail "mid-job failure: no reason"; }
if grep -q "Completed" "$T/fail.out" "$T/fail.err"; then fail "mid-job failure reported as completed"; fi
[ ! -e "$T/out.pcl" ] || fail "an incomplete job kept under the job's name"
[ "$(job_end "$T/out.pcl.incomplete")" = '033E033%-12345X' ] || fail "mid-job failure: the job's end was not sent"
[ "$(grep -c $'\x1b&l-2H' "$T/out.pcl.incomplete")" -ge 1 ] || fail "mid-job failure: no page was sent"

# Page 3 is the first the job prints (last page first): nothing is sent.
rm -f "$T/out.pcl" "$T/out.pcl.incomplete"
set +e
"$FERLJET" print Office "$T/short.pdf" --console >"$T/first.out" 2>"$T/first.err"
rc=$?
set -e
no_sanitizer_report "$T/first.err"
[ "$rc" = 1 ] || { cat "$T/first.err"; fail "a first page that failed: exit status $rc"; }
grep -qF "short.pdf: page 3 cannot be read" "$T/first.err" || { cat "$T/first.err"; fail "first page failed: no reason"; }
grep -qF "Nothing was sent" "$T/first.err" || { cat "$T/first.err"; fail "first page failed: not said"; }
[ ! -e "$T/out.pcl" ] && [ ! -e "$T/out.pcl.incomplete" ] || fail "a job whose first page failed sent something"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"
echo "streamed_print_cli: all checks passed"
