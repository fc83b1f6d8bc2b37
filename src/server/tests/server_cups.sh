#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CUPS prints to `ferljet server` as a driverless queue: a real cupsd of the
# test's own (ServerRoot, spool, logs, state and cache in a temporary folder,
# a unix socket there as its only Listen, a non-root User, stopped by its
# pid) gets `lpadmin -m everywhere` for the served printer, and `lp` of a PDF
# comes out of the printer's "Print To File" folder as decoded pages.
FERLJET=$1
source "$(dirname "$0")/server_lib.sh"

CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$CUPSD" ] || fail "cupsd is not installed (Debian package cups)"
SYSBIN=/usr/lib/cups

add_printer DJ970 "$T/out"
chmod 755 "$T"
READY_PRINTER=DJ970
start_server

C=$T/cups
mkdir -p "$C"/{etc,spool/tmp,log,state,cache,bin}
chmod 755 "$C"
chmod 1777 "$C/spool/tmp"
for d in backend daemon driver filter monitor notifier; do
  [ -d "$SYSBIN/$d" ] && ln -s "$SYSBIN/$d" "$C/bin/$d"
done
if [ "$(id -u)" = 0 ]; then
  RUN_USER=lp  # cupsd runs no filter or backend as root
  id lp > /dev/null 2>&1 || fail "there is no user lp for cupsd's backends"
  RUN_GROUP=$(id -gn lp)
else
  RUN_USER=$(id -un)
  RUN_GROUP=$(id -gn)
fi
cat > "$C/etc/cups-files.conf" << EOF
ServerRoot $C/etc
RequestRoot $C/spool
TempDir $C/spool/tmp
CacheDir $C/cache
StateDir $C/state
ServerBin $C/bin
ErrorLog $C/log/error_log
AccessLog $C/log/access_log
PageLog $C/log/page_log
User $RUN_USER
Group $RUN_GROUP
SystemGroup root
LogFilePerm 0644
EOF
cat > "$C/etc/cupsd.conf" << EOF
LogLevel debug
Listen $C/cups.sock
Printcap $C/etc/printcap
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
MaxJobTime 0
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
"$CUPSD" -f -c "$C/etc/cupsd.conf" -s "$C/etc/cups-files.conf" > "$C/log/cupsd.out" 2>&1 &
CUPSD_PID=$!
EXTRA_CLEANUP='kill "$CUPSD_PID" 2> /dev/null || true; for _ in $(seq 1 100); do kill -0 "$CUPSD_PID" 2> /dev/null || break; sleep 0.1; done; kill -9 "$CUPSD_PID" 2> /dev/null || true'
export CUPS_SERVER=$C/cups.sock
for _ in $(seq 1 100); do
  [ -S "$C/cups.sock" ] && lpstat -r > /dev/null 2>&1 && break
  kill -0 "$CUPSD_PID" 2> /dev/null || { cat "$C/log/cupsd.out" "$C/log/error_log" >&2 2> /dev/null; fail "cupsd did not start"; }
  sleep 0.1
done
lpstat -r > /dev/null 2>&1 || fail "cupsd does not answer on $C/cups.sock"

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
for _ in $(seq 1 1200); do
  lpstat -W completed -o X 2> /dev/null | grep -q "^X-$job " && break
  sleep 0.1
done
lpstat -W completed -o X | grep -q "^X-$job " || { tail -n 40 "$C/log/error_log" >&2; fail "the CUPS job did not complete"; }
pcl=$(ls "$T"/out/*.pcl 2> /dev/null || true)
[ "$(echo "$pcl" | wc -w)" = 1 ] || fail "expected one PCL file from the CUPS job, found: $pcl"
[ "$(pages_of "$pcl")" = 2 ] || fail "the CUPS job does not decode to two pages"
grep -a -q "Completed, job-impressions-completed=2" "$T/server.log" || fail "the server's job did not complete with two pages"
no_sanitizer_report "$T/server.log"
echo "server cups: all checks passed"
