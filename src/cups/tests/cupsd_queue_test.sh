#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A FerlJet queue in a real cupsd of the test's own: its own ServerRoot,
# spool, log, state and cache folders in a temporary folder, a unix socket
# there as its only Listen, FileDevice so that the queue prints into a file,
# and a ServerBin of links to the system's filters and backends plus the
# freshly built FerlJet filters. Prints the sample PDF, a JPEG at A4 and
# Faster, two copies, a page range, the clean command, and cancels a long job.
# Nothing outside the temporary folder is touched; cupsd is stopped by its pid.
set -euo pipefail
FILTERS=$1   # the built rastertoferljet and commandtoferljet
PPDS=$2      # the generated PPD files
TOOL=$3      # cups_test_tool
SOURCE=$4

fail() { echo "FAIL: $*" >&2; [ -n "${T:-}" ] && tail -40 "$T/log/error_log" >&2 2>/dev/null; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$CUPSD" ] || skip "cupsd is not installed (Debian package cups)"
for tool in lp lpadmin lpstat cancel; do command -v "$tool" >/dev/null || skip "$tool is not installed (cups-client)"; done
SYSBIN=/usr/lib/cups
[ -x "$SYSBIN/filter/gstoraster" ] || [ -x "$SYSBIN/filter/pdftoraster" ] ||
  skip "no PDF to raster filter in $SYSBIN/filter (cups-filters)"

T=$(mktemp -d)
CUPSD_PID=
cleanup() {
  if [ -n "$CUPSD_PID" ]; then
    kill "$CUPSD_PID" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$CUPSD_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$CUPSD_PID" 2>/dev/null || true
  fi
  if [ -n "${KEEP_CUPSD_TEST:-}" ]; then echo "kept $T" >&2; else rm -rf "$T"; fi
}
trap cleanup EXIT
# The filters run as the cupsd User: it must reach the folder and the build.
chmod 755 "$T"
mkdir -p "$T"/{etc,spool/tmp,log,state,cache,out,bin/filter,bin/backend,bin/daemon,bin/driver,bin/monitor,bin/notifier,work}
chmod 1777 "$T/spool/tmp"
for d in backend daemon driver monitor notifier filter; do
  [ -d "$SYSBIN/$d" ] || continue
  for f in "$SYSBIN/$d"/*; do ln -s "$f" "$T/bin/$d/"; done
done
for f in rastertoferljet commandtoferljet; do
  rm -f "$T/bin/filter/$f"
  ln -s "$FILTERS/$f" "$T/bin/filter/$f"
done

if [ "$(id -u)" = 0 ]; then
  RUN_USER=lp   # cupsd runs no filter as root
  id lp >/dev/null 2>&1 || skip "there is no user lp for cupsd's filters"
  RUN_GROUP=$(id -gn lp)
else
  RUN_USER=$(id -un)
  RUN_GROUP=$(id -gn)
fi
SUPP="$SOURCE/src/app/tests/lsan.supp"
cat >"$T/etc/cups-files.conf" <<EOF
ServerRoot $T/etc
RequestRoot $T/spool
TempDir $T/spool/tmp
CacheDir $T/cache
StateDir $T/state
ServerBin $T/bin
ErrorLog $T/log/error_log
AccessLog $T/log/access_log
PageLog $T/log/page_log
FileDevice Yes
User $RUN_USER
Group $RUN_GROUP
SystemGroup root
LogFilePerm 0644
SetEnv LSAN_OPTIONS suppressions=$SUPP
EOF
cat >"$T/etc/cupsd.conf" <<EOF
LogLevel debug
Listen $T/cups.sock
Printcap $T/etc/printcap
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
JobKillDelay 20
MaxJobTime 0
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

"$CUPSD" -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" >"$T/log/cupsd.out" 2>&1 &
CUPSD_PID=$!
export CUPS_SERVER="$T/cups.sock"
for _ in $(seq 100); do
  [ -S "$T/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
  kill -0 "$CUPSD_PID" 2>/dev/null || { cat "$T/log/cupsd.out" "$T/log/error_log" 2>/dev/null >&2; CUPSD_PID=; skip "cupsd could not be started"; }
  sleep 0.1
done
lpstat -r >/dev/null 2>&1 || skip "cupsd did not answer on $T/cups.sock"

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
  wait_job_end
  grep -q "\[Job $JOB\] Job completed\." "$T/log/error_log" || fail "job $JOB ($*) did not complete"
  cp "$OUT" "$copy"
}
wait_job_end() {
  for _ in $(seq 1200); do
    lpstat -o dj970 2>/dev/null | grep -q "^dj970-$JOB " || return 0
    sleep 0.1
  done
  fail "job $JOB did not end within 120 s"
}
pages() { "$TOOL" pages "$1" || fail "the PCL of $1 does not decode"; }
count() { grep -c '^page ' <<<"$1" || true; }

# Where the sample's pages have ink: the same document through ferljet print.
export XDG_CONFIG_HOME=$T/work/config XDG_DATA_HOME=$T/work/data
FERLJET=$(dirname "$FILTERS")/../ferljet
[ -x "$FERLJET" ] || FERLJET=$(dirname "$(dirname "$FILTERS")")/ferljet
"$FERLJET" printer add ref --model "DeskJet 970" --transport "Print To File" --address "$T/work/ref.pcl" >/dev/null
# (Beside the queue's first job, to keep the test short.)
"$FERLJET" print ref "$SOURCE/examples/sample.pdf" >/dev/null 2>"$T/work/ref.err" &
REF_PID=$!

# 1. The sample PDF: four pages, last one first (the stack lies face up),
#    each inked as the document is.
print_job "$T/work/sample.pcl" "$SOURCE/examples/sample.pdf"
wait "$REF_PID" || { cat "$T/work/ref.err" >&2; fail "ferljet print of the sample"; }
REF=$(pages "$T/work/ref.pcl")
GOT=$(pages "$T/work/sample.pcl")
[ "$(count "$GOT")" = 4 ] || fail "sample: $(count "$GOT") pages, not 4: $GOT"
grep -q "^quality=normal components=4" <<<"$GOT" || fail "sample not at Better in colour: $GOT"
python3 - "$GOT" "$REF" <<'EOF' || fail "sample pages are not inked like the document"
import re, sys
def parse(text):
    return [tuple(int(v) for v in m) for m in re.findall(r"^page \d+ \d+x(\d+) ink=(\d+) top=(-?\d+) bottom=(-?\d+)", text, re.M)]
got, ref = parse(sys.argv[1]), parse(sys.argv[2])
# ferljet print sends the last page first as well.
assert len(got) == len(ref) == 4, (got, ref)
for g, r in zip(got, ref):
    assert g[1] > 0, g
    assert abs(g[1] - r[1]) <= max(15, r[1] // 5), (g, r)   # ink per mille within 20 %
    # First and last inked row; CUPS fits a landscape page to the printable
    # area, ferljet print to the paper.
    assert abs(g[2] - r[2]) <= 100 and abs(g[3] - r[3]) <= 100, (g, r)
EOF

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
print_job "$T/work/range.pcl" -P 2-3 "$SOURCE/examples/sample.pdf"
GOT=$(pages "$T/work/range.pcl")
[ "$(count "$GOT")" = 2 ] || fail "-P 2-3: $(count "$GOT") pages, not 2"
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
wait_job_end
grep -q "\[Job $JOB\] Job completed\." "$T/log/error_log" && fail "the cancelled job was reported completed"
cp "$OUT" "$T/work/cancelled.pcl"
GOT=$(pages "$T/work/cancelled.pcl")
n=$(count "$GOT")
[ "$n" -ge 1 ] && [ "$n" -lt 40 ] || fail "cancelled job: $n pages"
[ "$(tail -c 11 "$T/work/cancelled.pcl" | od -An -c | tr -d ' \n')" = '033E033%-12345X' ] ||
  fail "the cancelled job does not end with the job end: $(tail -c 16 "$T/work/cancelled.pcl" | od -An -c)"

if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$T/log/error_log"; then fail "sanitizer report"; fi
echo "cupsd queue: sample, photo, copies, range, clean and cancel as expected"
