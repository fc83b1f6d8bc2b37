#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CUPS prints to `ferljet server` as a driverless queue: a real cupsd of the
# test's own (ServerRoot, spool, logs, state and cache in a temporary folder,
# a unix socket there as its only Listen, a non-root User, stopped by its
# pid) gets `lpadmin -m everywhere` for the served printer, and `lp` of a PDF
# comes out of the printer's "Print To File" folder as decoded pages; a job
# for a printer that cannot be reached waits in the server, CUPS shows it
# as still printing, and once the printer answers it prints and CUPS says
# it completed.
FERLJET=$1
source "$(dirname "$0")/server_lib.sh"
source "$(dirname "$0")/../../../tests/support/cupsd.sh"

add_printer DJ970 "$T/out"
# Nothing listens on this printer's port (until the test starts a printer
# there); the server tries again every second here.
gone_port=$(free_port)
"$FERLJET" printer add Gone --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$gone_port" > /dev/null
chmod 755 "$T"
READY_PRINTER=DJ970
export FERLJET_SERVER_RETRY_SECONDS=1
start_server

gone_printer=
EXTRA_CLEANUP='cupsd_stop; [ -z "$gone_printer" ] || kill "$gone_printer" 2> /dev/null || true'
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

# A job for a printer that cannot be reached waits in the server; CUPS
# keeps it as printing (not completed, which CUPS 2.4's ipp backend may
# make of a job the server aborts the moment its upload ends).
lpadmin -p Y -E -v "ipp://localhost:$PORT/ipp/print/Gone" -m everywhere 2> "$T/lpadmin.err" ||
  { cat "$T/lpadmin.err" >&2; fail "lpadmin -m everywhere for the unreachable printer"; }
# (Now and then, about once in twenty runs here, cupsd finds no filter for
# a job sent the moment its queue was made (its log says the file cannot be
# turned into a "printable format") and aborts it itself, before the server
# sees it: that job is sent once more.)
for attempt in 1 2; do
  reply=$(lp -d Y "$T/sample.pdf") || fail "lp -d Y sample.pdf"
  job=$(sed -n 's/^request id is Y-\([0-9]*\).*/\1/p' <<< "$reply")
  [ -n "$job" ] || fail "no job id in: $reply"
  for _ in $(seq 1 600); do
    grep -a -q "Waiting for the printer: .*cannot connect to 127.0.0.1" "$T/server.log" && break 2
    if grep -a -q "\[Job $job\] Unable to .* file 0 to printable format" "$CUPSD_DIR/log/error_log"; then
      echo "cupsd found no filter for job Y-$job (attempt $attempt)" >&2
      continue 2
    fi
    sleep 0.1
  done
  break
done
grep -a -q "Waiting for the printer: .*cannot connect to 127.0.0.1" "$T/server.log" ||
  { cupsd_report; fail "the server's job for the unreachable printer does not wait for it"; }
# A few tries later CUPS still has the job, and has not ended it.
sleep 4
grep -q "^Y-$job " <<< "$(lpstat -o Y)" || { cupsd_report; fail "CUPS ended the job while the server waits"; }
if cupsd_job_completed "Y-$job"; then cupsd_report; fail "CUPS says the waiting job completed"; fi
# The printer is switched on: the job prints, and CUPS says so.
python3 "$HERE/network_printer.py" "$T/gone.port" "$T/gone.pcl" 0 "$gone_port" &
gone_printer=$!
cupsd_wait_job "Y-$job" || fail "the CUPS job did not end once the printer answered"
grep -q "^Y-$job " <<< "$(lpstat -W completed -o Y)" || { cupsd_report; fail "the CUPS job did not complete once the printer answered"; }
for _ in $(seq 1 100); do [ -f "$T/gone.pcl" ] && break; sleep 0.1; done
[ -f "$T/gone.pcl" ] || fail "the printer that came on got nothing"
[ "$(pages_of "$T/gone.pcl")" = 2 ] || fail "the job the printer got once it came on does not decode to two pages"
kill "$gone_printer" 2> /dev/null || true
gone_printer=
no_sanitizer_report "$T/server.log"
echo "server cups: all checks passed"
