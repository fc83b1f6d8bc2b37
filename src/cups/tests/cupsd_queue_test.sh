#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A FerlJet queue in a real cupsd of the test's own: its own ServerRoot,
# spool, log, state and cache folders in a temporary folder, a unix socket
# there as its only Listen, FileDevice so that the queue prints into a file,
# and a ServerBin of links to the system's filters and backends plus the
# freshly built FerlJet filters. Prints the sample PDF, the same two-sided at
# Draft, a JPEG at A4 and Faster, two copies, a page range at High, the
# clean command, and cancels a long job.
# Nothing outside the temporary folder is touched; cupsd is stopped by its pid.
set -euo pipefail
FILTERS=$1   # the built rastertoferljet and commandtoferljet
PPDS=$2      # the generated PPD files
TOOL=$3      # cups_test_tool
SOURCE=$4

source "$SOURCE/tests/support/cupsd.sh"
fail() { echo "FAIL: $*" >&2; cupsd_report; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

for tool in lp lpadmin lpstat cancel; do command -v "$tool" >/dev/null || skip "$tool is not installed (cups-client)"; done
[ -x "$CUPSD_SYSBIN/filter/gstoraster" ] || [ -x "$CUPSD_SYSBIN/filter/pdftoraster" ] ||
  skip "no PDF to raster filter in $CUPSD_SYSBIN/filter (cups-filters)"

T=$(mktemp -d)
cleanup() {
  cupsd_stop
  if [ -n "${KEEP_CUPSD_TEST:-}" ]; then echo "kept $T" >&2; else rm -rf "$T"; fi
}
trap cleanup EXIT
# The filters run as the cupsd User: it must reach the folder and the build.
chmod 755 "$T"
mkdir -p "$T"/{out,work}
cupsd_start "$T/cupsd" --filter "$FILTERS/rastertoferljet" --filter "$FILTERS/commandtoferljet" \
  --setenv LSAN_OPTIONS "suppressions=$SOURCE/src/app/tests/lsan.supp" || skip "cupsd could not be started"

OUT="$T/out/dj970.pcl"
lpadmin -p dj970 -E -v "file://$OUT" -P "$PPDS/hp-deskjet-970.ppd" 2>"$T/lpadmin.err" ||
  { cat "$T/lpadmin.err" >&2; fail "lpadmin"; }

# Prints and waits for the job's end; the job's output is copied to $2.
JOB=
print_job() {
  echo "$(date +%T) lp $*" >&2
  local copy=$1
  shift
  rm -f "$OUT"
  local reply
  reply=$(lp -d dj970 "$@") || fail "lp $*"
  JOB=$(sed -n 's/^request id is dj970-\([0-9]*\).*/\1/p' <<<"$reply")
  [ -n "$JOB" ] || fail "no job id in: $reply"
  cupsd_wait_job "dj970-$JOB" || fail "job $JOB ($*) did not end"
  cupsd_job_completed "$JOB" || fail "job $JOB ($*) did not complete"
  cp "$OUT" "$copy"
}
pages() { "$TOOL" pages "$1" || fail "the PCL of $1 does not decode"; }
count() { grep -c '^page ' <<<"$1" || true; }

# The same pages, each inked as its reference is, in the same order.
same_pages() {  # WHAT GOT REF
  python3 - "$2" "$3" <<'EOF' || fail "$1: the pages are not inked like ferljet print's: $2"
import re, sys
def parse(text):
    return [tuple(int(v) for v in m) for m in re.findall(r"^page \d+ \d+x(\d+) ink=(\d+) top=(-?\d+) bottom=(-?\d+)", text, re.M)]
got, ref = parse(sys.argv[1]), parse(sys.argv[2])
assert len(got) == len(ref) > 0, (got, ref)
for g, r in zip(got, ref):
    assert g[1] > 0, g
    assert abs(g[1] - r[1]) <= max(15, r[1] // 5), (g, r)   # ink per mille within 20 %
    # First and last inked row; CUPS fits a landscape page to the printable
    # area, ferljet print to the paper.
    assert abs(g[2] - r[2]) <= 100 and abs(g[3] - r[3]) <= 100, (g, r)
EOF
}
two_sided_jobs() { "$FERLJET" pcl dump "$1" | grep -cxF '\e&l2S' || true; }

# Where the sample's pages have ink: the same document through ferljet print,
# one-sided at Better and two-sided at Faster.
export XDG_CONFIG_HOME=$T/work/config XDG_DATA_HOME=$T/work/data
FERLJET=$(dirname "$FILTERS")/../ferljet
[ -x "$FERLJET" ] || FERLJET=$(dirname "$(dirname "$FILTERS")")/ferljet
"$FERLJET" printer add ref --model "DeskJet 970" --transport "Print To File" --address "$T/work/ref.pcl" >/dev/null
"$FERLJET" printer add ref2 --model "DeskJet 970" --transport "Print To File" --address "$T/work/ref2.pcl" >/dev/null
# (Beside the queue's first job, to keep the test short.)
"$FERLJET" print ref "$SOURCE/examples/sample.pdf" >/dev/null 2>"$T/work/ref.err" &
REF_PID=$!
"$FERLJET" print ref2 --duplex auto --quality faster "$SOURCE/examples/sample.pdf" >/dev/null 2>"$T/work/ref2.err" &
REF2_PID=$!

# 1. The sample PDF: four pages, last one first (the stack lies face up),
#    each inked as the document is, at Better (Normal, the default).
print_job "$T/work/sample.pcl" "$SOURCE/examples/sample.pdf"
wait "$REF_PID" || { cat "$T/work/ref.err" >&2; fail "ferljet print of the sample"; }
REF=$(pages "$T/work/ref.pcl")
GOT=$(pages "$T/work/sample.pcl")
[ "$(count "$GOT")" = 4 ] || fail "sample: $(count "$GOT") pages, not 4: $GOT"
grep -q "^quality=normal components=4" <<<"$GOT" || fail "sample not at Better in colour: $GOT"
# ferljet print sends the last page first as well.
same_pages "sample" "$GOT" "$REF"

# 1b. Two-sided on the module at Draft: the driver's two-sided job, first
#     sheet first (front, then the back turned), at Faster.
print_job "$T/work/duplex.pcl" -o sides=two-sided-long-edge -o print-quality=3 "$SOURCE/examples/sample.pdf"
wait "$REF2_PID" || { cat "$T/work/ref2.err" >&2; fail "ferljet print --duplex auto of the sample"; }
GOT=$(pages "$T/work/duplex.pcl")
grep -q "^quality=draft components=4" <<<"$GOT" || fail "two-sided sample not at Faster: $GOT"
same_pages "two-sided" "$GOT" "$(pages "$T/work/ref2.pcl")"
[ "$(two_sided_jobs "$T/work/ref2.pcl")" -ge 1 ] || fail "ferljet print --duplex auto sent no two-sided job"
[ "$(two_sided_jobs "$T/work/duplex.pcl")" = 2 ] || fail "two-sided sample: not two two-sided sheets"

# 2. A JPEG on A4 at Faster (IPP print-quality 3, draft).
"$TOOL" jpeg "$T/work/photo.jpg"
print_job "$T/work/photo.pcl" -o media=A4 -o print-quality=3 "$T/work/photo.jpg"
GOT=$(pages "$T/work/photo.pcl")
[ "$(count "$GOT")" = 1 ] || fail "photo: $GOT"
grep -q "^quality=draft components=4" <<<"$GOT" || fail "photo not at Faster: $GOT"
"$FERLJET" pcl dump "$T/work/photo.pcl" | grep -xF '\e&l26A' >/dev/null || fail "photo not on A4 (no page size 26)"
# A4 is taller than Letter: rows below Letter's printable bottom carry ink.
python3 - "$GOT" <<'EOF' || fail "the photo page is not A4 sized: $GOT"
import re, sys
bottom = int(re.search(r"bottom=(\d+)", sys.argv[1]).group(1))
assert bottom > 3200, bottom
EOF

# 3. Two copies (of a short text, at Faster to keep the test short), then a
#    page range.
printf 'Two copies of this line.\n' >"$T/work/copies.txt"
print_job "$T/work/copies.pcl" -n 2 -o print-quality=3 "$T/work/copies.txt"
GOT=$(pages "$T/work/copies.pcl")
[ "$(count "$GOT")" = 2 ] || fail "-n 2: $(count "$GOT") pages, not 2"
[ "$(grep '^page 1 ' <<<"$GOT" | cut -d' ' -f3-)" = "$(grep '^page 2 ' <<<"$GOT" | cut -d' ' -f3-)" ] ||
  fail "-n 2: the copies differ: $GOT"
# High (IPP print-quality 5) is Better, whatever the queue's default.
lpadmin -p dj970 -o cupsPrintQuality=Draft || fail "lpadmin -o cupsPrintQuality=Draft"
print_job "$T/work/range.pcl" -P 2-3 -o print-quality=5 "$SOURCE/examples/sample.pdf"
GOT=$(pages "$T/work/range.pcl")
[ "$(count "$GOT")" = 2 ] || fail "-P 2-3: $(count "$GOT") pages, not 2"
grep -q "^quality=normal components=4" <<<"$GOT" || fail "High on a Draft queue not at Better: $GOT"
python3 - "$GOT" "$REF" <<'EOF' || fail "-P 2-3 printed other pages: $GOT"
import re, sys
ink = lambda t: [int(v) for v in re.findall(r"ink=(\d+)", t)]
got, ref = ink(sys.argv[1]), ink(sys.argv[2])
# ref holds pages 4, 3, 2, 1; the range comes out as 3, 2.
for g, r in zip(got, ref[1:3]):
    assert abs(g - r) <= max(15, r // 5), (got, ref)
EOF

# 4. Clean Print Heads: the driver's cleaning stream.
"$TOOL" command "$T/work/clean.cmd" Clean
print_job "$T/work/clean.pcl" "$T/work/clean.cmd"
rm -f "$T/work/ref.pcl"
"$FERLJET" service ref clean >/dev/null 2>&1 || fail "ferljet service clean"
cmp "$T/work/clean.pcl" "$T/work/ref.pcl" || fail "the clean command did not send the cleaning stream"

# 5. A long job cancelled while it prints still ends with the job's end.
rm -f "$OUT"
reply=$(lp -d dj970 -n 10 "$SOURCE/examples/sample.pdf")
JOB=$(sed -n 's/^request id is dj970-\([0-9]*\).*/\1/p' <<<"$reply")
for _ in $(seq 1200); do
  [ -s "$OUT" ] && break
  sleep 0.1
done
[ -s "$OUT" ] || fail "the long job printed nothing in 120 s"
cancel "dj970-$JOB" || fail "cancel"
cupsd_wait_job "dj970-$JOB" || fail "the cancelled job did not end"
cupsd_job_completed "$JOB" && fail "the cancelled job was reported completed"
cp "$OUT" "$T/work/cancelled.pcl"
GOT=$(pages "$T/work/cancelled.pcl")
n=$(count "$GOT")
[ "$n" -ge 1 ] && [ "$n" -lt 40 ] || fail "cancelled job: $n pages"
[ "$(tail -c 11 "$T/work/cancelled.pcl" | od -An -c | tr -d ' \n')" = '033E033%-12345X' ] ||
  fail "the cancelled job does not end with the job end: $(tail -c 16 "$T/work/cancelled.pcl" | od -An -c)"

if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$T/cupsd/log/error_log"; then fail "sanitizer report"; fi
echo "cupsd queue: sample, photo, copies, range, clean and cancel as expected"
