#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CUPS prints to `ferljet server` as a driverless queue: a real cupsd of the
# test's own (ServerRoot, spool, logs, state and cache in a temporary folder,
# a unix socket there as its only Listen, a non-root User, stopped by its
# pid) gets `lpadmin -m everywhere` for the served printer, and `lp` of a PDF
# comes out of the printer's "Print To File" folder as decoded pages; a job
# for a printer that cannot be reached is aborted, and CUPS is told so.
FERLJET=$1
source "$(dirname "$0")/server_lib.sh"
source "$(dirname "$0")/../../../tests/support/cupsd.sh"

add_printer DJ970 "$T/out"
# Nothing listens on this printer's port.
"$FERLJET" printer add Gone --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$(free_port)" > /dev/null
chmod 755 "$T"
READY_PRINTER=DJ970
start_server

EXTRA_CLEANUP=cupsd_stop
cupsd_start "$T/cups" || fail "cupsd did not start"

lpadmin -p X -E -v "ipp://localhost:$PORT/ipp/print/DJ970" -m everywhere 2> "$T/lpadmin.err" ||
  { cat "$T/lpadmin.err" >&2; fail "lpadmin -m everywhere"; }

cat > "$T/doc.ps" << 'EOF'
%!PS
<< /PageSize [612 792] >> setpagedevice
1 0 0 setrgbcolor 72 500 216 144 rectfill
showpage
0 0 1 setrgbcolor 72 500 216 144 rectfill
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/sample.pdf" "$T/doc.ps"
reply=$(lp -d X "$T/sample.pdf") || fail "lp -d X sample.pdf"
job=$(sed -n 's/^request id is X-\([0-9]*\).*/\1/p' <<< "$reply")
[ -n "$job" ] || fail "no job id in: $reply"
cupsd_wait_job "X-$job" || fail "the CUPS job did not end"
grep -q "^X-$job " <<< "$(lpstat -W completed -o X)" || { cupsd_report; fail "the CUPS job did not complete"; }
pcl=$(ls "$T"/out/*.pcl 2> /dev/null || true)
[ "$(echo "$pcl" | wc -w)" = 1 ] || fail "expected one PCL file from the CUPS job, found: $pcl"
[ "$(pages_of "$pcl")" = 2 ] || fail "the CUPS job does not decode to two pages"
grep -a -q "Completed, job-impressions-completed=2" "$T/server.log" || fail "the server's job did not complete with two pages"

# A job for a printer that cannot be reached ends in CUPS too; CUPS is told
# it was aborted. (What CUPS 2.4 makes of that depends on which of its ipp
# backend's loops sees it first: "canceled at printer", or at times
# "completed"; that is not the server's to decide.)
lpadmin -p Y -E -v "ipp://localhost:$PORT/ipp/print/Gone" -m everywhere 2> "$T/lpadmin.err" ||
  { cat "$T/lpadmin.err" >&2; fail "lpadmin -m everywhere for the unreachable printer"; }
reply=$(lp -d Y "$T/sample.pdf") || fail "lp -d Y sample.pdf"
job=$(sed -n 's/^request id is Y-\([0-9]*\).*/\1/p' <<< "$reply")
[ -n "$job" ] || fail "no job id in: $reply"
cupsd_wait_job "Y-$job" || fail "the CUPS job for the unreachable printer did not end"
grep -a -q -E "\[Job $job\] (\(monitor\) job-state = aborted|job-state enum aborted)" "$CUPSD_DIR/log/error_log" ||
  { cupsd_report; fail "CUPS was not told that the job for the unreachable printer was aborted"; }
if grep -a -q -E "\[Job $job\] .*job-state( enum|\) =) completed" "$CUPSD_DIR/log/error_log"; then
  cupsd_report
  fail "CUPS was told that the job for the unreachable printer completed"
fi
grep -a -q "\[Job [0-9]*\] Not printed: .*cannot connect to 127.0.0.1" "$T/server.log" ||
  fail "the server's job for the unreachable printer was not aborted with its reason"
no_sanitizer_report "$T/server.log"
echo "server cups: all checks passed"
