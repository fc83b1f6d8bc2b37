#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The web interface in headless Chromium: the printer list, a printer's
# page, its maintenance page and the test page action, which must make the
# test page arrive in the printer's "Print To File" folder; its defaults
# (paper, quality) set on PAPPL's pages reaching its folder; adding and
# deleting a printer; manual two-sided printing, where the job waits after
# the odd pages until Continue is pressed on the printer's page, or ends
# there when it is cancelled. PAPPL's
# own Add Printer page leads to FerlJet's. Then with an explicit --listen
# the settings pages ask for a login. With FERLJET_SCREENSHOT_DIR set the
# pages are saved there as PNGs.
FERLJET=$1
source "$(dirname "$0")/server_lib.sh"
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || fail "chromium is not installed (Debian package chromium)"

add_printer DJ970 "$T/out"
# A printer without the two-sided module whose saved print-setup defaults
# ask for manual two-sided printing (the settings message of a spool file
# written with --duplex manual, saved as its defaults).
mkdir -p "$T/flip"
"$FERLJET" printer add Flip --model "DeskJet 890" --transport "Print To File" --address "$T/flip" > /dev/null
printf '%%!PS\nshowpage\n' > "$T/blank.ps"
"$FERLJET" spool Flip "$T/blank.ps" --duplex manual -o "$T/manual.spool" > /dev/null 2>&1
offset=$("$FERLJET" spool dump "$T/manual.spool" | sed -n 's/^page 1 offset \([0-9]*\) .*/\1/p')
head -c "$offset" "$T/manual.spool" | tail -c +29 > "$XDG_CONFIG_HOME/ferljet/printers/Flip/defaults.msg"
grep -q "Two-sided: *yes, turned by hand" <<< "$("$FERLJET" printer show Flip)" || fail "the Flip printer's defaults are not manual two-sided"
python3 "$HERE/make_pwg.py" "$T/four.pwg" 4
READY_PRINTER=DJ970
start_server
# PAPPL's own Add Printer page would make a printer without a folder.
[ "$(python3 "$HERE/http_status.py" "http://localhost:$PORT/addprinter")" = "301 http://localhost:$PORT/ferljet/add" ] ||
  fail "PAPPL's Add Printer page does not lead to FerlJet's"
mkdir -p "$T/profile" "$T/web"
mkfifo "$T/steps"
python3 "$HERE/web_check.py" "$CHROMIUM" "http://localhost:$PORT" DJ970 "$T/profile" "$T/web" Flip \
  "${FERLJET_SCREENSHOT_DIR:-}" < "$T/steps" > "$T/web.out" 2>&1 &
browser=$!
exec 3> "$T/steps"
for _ in $(seq 1 600); do grep -q '^added' "$T/web.out" && break; kill -0 "$browser" 2> /dev/null || break; sleep 0.1; done
grep -q '^added' "$T/web.out" || { cat "$T/web.out" >&2; fail "the web pages (before adding a printer)"; }
# The defaults chosen on PAPPL's pages are the printer folder's, which
# `ferljet print` uses too.
for _ in $(seq 1 100); do
  "$FERLJET" printer show DJ970 > "$T/show.txt"
  grep -q "^Paper: *A4" "$T/show.txt" && grep -q "Quality: *Faster" "$T/show.txt" && break
  sleep 0.1
done
grep -q "^Paper: *A4" "$T/show.txt" && grep -q "Quality: *Faster" "$T/show.txt" ||
  { cat "$T/show.txt" >&2; fail "the defaults set in the browser did not reach the printer's folder within 10 s"; }
# The printer added in the browser is in the printers folder, as the
# command line would have made it.
"$FERLJET" printer list > "$T/list.txt"
grep -q "^Web	DeskJet 890	Print To File	$T/web/" "$T/list.txt" || { cat "$T/list.txt" >&2; fail "the printer added in the browser is not in the printers folder"; }
echo >&3
for _ in $(seq 1 600); do grep -q '^flip' "$T/web.out" && break; kill -0 "$browser" 2> /dev/null || break; sleep 0.1; done
grep -q '^deleted' "$T/web.out" || { cat "$T/web.out" >&2; fail "the printer was not deleted"; }
"$FERLJET" printer list > "$T/list.txt"
if grep -q "^Web	" "$T/list.txt"; then fail "the printer deleted in the browser is still in the printers folder"; fi

# --- manual two-sided printing ---
# The state of job JOB of Flip once it waits for the turned stack or has ended.
wait_for_turn() {
  local state=
  for _ in $(seq 1 1200); do
    state=$(job_state Flip "$1")
    grep -q "job-state-message.*Waiting: turn the printed pages over" <<< "$state" && break
    grep -q -E "job-state \(enum\) = (completed|aborted|canceled)" <<< "$state" && break
    sleep 0.1
  done
  echo "$state"
}
# Four raster pages with CUPS's own Print-Job test (no sides: the saved
# choice applies). The client waits for the answer while the job prints.
ipptool -T 120 -t -f "$T/four.pwg" "$URI_BASE/Flip" /usr/share/cups/ipptool/print-job.test > "$T/flip.out" 2>&1 &
client=$!
state=$(wait_for_turn 1)
grep -q "job-state (enum) = processing" <<< "$state" || fail "the two-sided job does not wait for the pages: $state"
grep -q "job-state-message.*press Continue on the printer's page" <<< "$state" || fail "no message for the turned pages: $state"
# The odd pages are out (the driver sends page 3, then page 1), the even
# ones wait.
flip_pcl=$(ls "$T"/flip/*.pcl)
[ "$(pages_of "$flip_pcl")" = 2 ] || fail "the odd pages are not all out before the turn"
python3 "$HERE/png_probe.py" "$T/render/p-1.png" blue "$T/render/p-2.png" red || fail "the first pass is not pages 3 and 1"
sleep 1
[ "$(job_state Flip 1 | grep -c "job-state (enum) = processing")" = 1 ] || fail "the job did not keep waiting"
echo >&3
exec 3>&-
wait "$browser" || { cat "$T/web.out" >&2; fail "the web pages"; }
grep -q '^continued' "$T/web.out" || fail "Continue was not pressed"
state=$(wait_job Flip 1)
wait "$client" || { cat "$T/flip.out" >&2; fail "the two-sided job's client"; }
grep -q "job-state (enum) = completed" <<< "$state" || fail "the two-sided job: $state"
grep -q "job-state-message.*= Job completed." <<< "$state" || fail "the finished two-sided job's message: $state"
[ "$(pages_of "$flip_pcl")" = 4 ] || fail "the two-sided job does not decode to four pages"
python3 "$HERE/png_probe.py" "$T/render/p-1.png" blue "$T/render/p-2.png" red "$T/render/p-3.png" green \
  "$T/render/p-4.png" black || fail "the two-sided job is not pages 3, 1, then 2, 4"
pcl=$(ls "$T"/out/*.pcl 2> /dev/null || true)
[ "$(echo "$pcl" | wc -w)" = 1 ] || fail "the test page did not arrive (found: $pcl)"
[ "$(pages_of "$pcl")" = 1 ] || fail "the test page does not decode to one page"

# Cancelled while it waits for the turned stack: the job ends there, its
# output ends cleanly after the odd pages, and the printer's page no longer
# links to the prompt.
rm -f "$T"/flip/*
ipptool -T 120 -t -f "$T/four.pwg" "$URI_BASE/Flip" /usr/share/cups/ipptool/print-job.test > "$T/flip.out" 2>&1 &
client=$!
state=$(wait_for_turn 2)
grep -q "job-state-message.*Waiting: turn the printed pages over" <<< "$state" || fail "the second two-sided job does not wait: $state"
grep -q "Turn the Pages Over" <<< "$(python3 "$HERE/web_form.py" "http://localhost:$PORT/Flip/")" ||
  fail "the printer's page does not link to the waiting job's prompt"
ipptool -T 10 -t -d job=2 "$URI_BASE/Flip" "$HERE/cancel-job.test" > "$T/cancel.out" 2>&1 ||
  { cat "$T/cancel.out" >&2; fail "Cancel-Job of the waiting job was refused"; }
state=$(wait_job Flip 2)
wait "$client" || true
grep -q "job-state (enum) = canceled" <<< "$state" || fail "the waiting job cancelled: $state"
flip_pcl=$(ls "$T"/flip/*)
"$FERLJET" pcl dump "$flip_pcl" > "$T/dump.txt"
[ "$(tail -n 2 "$T/dump.txt" | tr '\n' ' ')" = '\eE \e%-12345X ' ] ||
  { tail -n 5 "$T/dump.txt" >&2; fail "the cancelled two-sided job's PCL does not end cleanly"; }
[ "$(pages_of "$flip_pcl")" = 2 ] || fail "the cancelled two-sided job printed more than its odd pages"
if grep -q "Turn the Pages Over" <<< "$(python3 "$HERE/web_form.py" "http://localhost:$PORT/Flip/")"; then
  fail "the printer's page still links to the prompt of a cancelled job"
fi
no_sanitizer_report "$T/server.log"

# --- an explicit --listen: the settings pages ask for a login ---
stop_server
start_server --listen 127.0.0.1
WEB=http://127.0.0.1:$PORT
for page in /config /ferljet/add /DJ970/ferljet /DJ970/printing; do
  [ "$(python3 "$HERE/http_status.py" "$WEB$page")" = "401 " ] || fail "$page does not ask for a login"
done
# A login the system does not know is refused (no real account is used).
[ "$(python3 "$HERE/http_status.py" "$WEB/config" ferljet-no-such-user:wrong)" = "401 " ] ||
  fail "a wrong login is let in"
# The status pages and printing stay open.
[ "$(python3 "$HERE/http_status.py" "$WEB/DJ970/")" = "200 " ] || fail "the printer's status page asks for a login"
ipptool -T 10 -t "ipp://127.0.0.1:$PORT/ipp/print/DJ970" "$HERE/ready.test" > /dev/null || fail "IPP asks for a login"
grep -q "the settings pages ask for a login" "$T/server.log" || fail "the log does not say the settings pages ask for a login"
stop_server
no_sanitizer_report "$T/server.log"
echo "server web: all checks passed"
