#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# `ferljet server` as IPP clients see it: CUPS's own conformance tests, a
# PDF, a JPEG and PWG raster pages printed with ipptool and decoded, the
# PDF compared byte for byte with `ferljet print`, a damaged PDF aborted
# while the next job prints, a printer that cannot be reached, and SIGTERM
# in the middle of a job leaving a cleanly ended PCL stream; the formats
# offered, Create-Printer refused for a printer without a folder, and
# connections still open when the server stops.
FERLJET=$1
source "$(dirname "$0")/server_lib.sh"
CUPS_TESTS=/usr/share/cups/ipptool

add_printer DJ970 "$T/out"
READY_PRINTER=DJ970
start_server
URI=$URI_BASE/DJ970

# A one-page PDF and a small JPEG (Ghostscript draws them).
cat > "$T/doc.ps" << 'EOF'
%!PS
<< /PageSize [612 792] >> setpagedevice
0 0 1 setrgbcolor 72 500 216 144 rectfill
0 setgray /Helvetica findfont 24 scalefont setfont 72 700 moveto (FerlJet server test page) show
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/doc.pdf" "$T/doc.ps"
cat > "$T/pic.ps" << 'EOF'
%!PS
<< /PageSize [144 108] >> setpagedevice
1 0 0 setrgbcolor 0 0 72 108 rectfill 0 0 1 setrgbcolor 72 0 72 108 rectfill
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r50 -sOutputFile="$T/pic.jpg" "$T/pic.ps"
python3 "$HERE/make_pwg.py" "$T/pages.pwg" 2
python3 "$HERE/make_pwg.py" "$T/pages.urf" 2 --urf
python3 "$HERE/make_pwg.py" "$T/gray.pwg" 1 --gray

# --- CUPS's conformance tests ---
# CUPS's test files, unchanged, beside the documents they print (Debian
# ships the tests without their sample documents).
mkdir -p "$T/ipptool"
cp "$CUPS_TESTS"/ipp-1.1.test "$CUPS_TESTS"/ipp-2.0.test "$CUPS_TESTS"/ipp-everywhere.test "$T/ipptool/"
for size in a4:595:842 letter:612:792; do
  IFS=: read -r name w h <<< "$size"
  sed "s|612 792|$w $h|" "$T/doc.ps" > "$T/ipptool/document-$name.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/ipptool/document-$name.pdf" "$T/ipptool/document-$name.ps"
done
cp "$T/pic.jpg" "$T/ipptool/color.jpg"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeggray -r50 -sOutputFile="$T/ipptool/gray.jpg" "$T/pic.ps"
CUPS_TESTS=$T/ipptool
# ipp-everywhere.test checks three things these printers do not offer:
# identify-actions (the printers have no light, sound or display),
# overrides-supported (no per-page overrides), printer-supply (the driver
# talks one way; it cannot read ink levels). PAPPL 1.3's answer to a
# Print-Job with job-hold-until has no job-state-reasons (the held job's
# Get-Job-Attributes has them). Every other expectation must hold.
allowed='identify-actions-(default|supported)|overrides-supported|printer-supply(-description)?|Print-Job with job-hold-until.*job-state-reasons'
for suite in ipp-1.1 ipp-2.0 ipp-everywhere; do
  ipptool -T 60 -c -t -f "$T/doc.pdf" "$URI" "$CUPS_TESTS/$suite.test" > "$T/$suite.out" 2>&1 || true
  grep -a -q "\[PASS\]" "$T/$suite.out" && ! grep -a -q "cannot be read" "$T/$suite.out" ||
    { cat "$T/$suite.out" >&2; fail "$suite did not run"; }
  unexpected=$(awk '
    /\[FAIL\]/ { failing = 1; name = $0; sub(/ *\[FAIL\].*/, "", name); next }
    /\[(PASS|SKIP)\]/ { failing = 0; next }
    failing && /EXPECTED:|GOT:|status-code/ { print name " | " $0 }' "$T/$suite.out" |
    grep -a -v -E "status-code = successful-ok|\| +(EXPECTED|GOT): ($allowed)" |
    grep -a -v -E "$allowed" || true)
  if [ -n "$unexpected" ]; then
    grep -a -E '\[FAIL\]' "$T/$suite.out" >&2
    echo "$unexpected" >&2
    fail "$suite: expectations beyond the features not offered failed"
  fi
done
# A fresh start, without the jobs the suites left queued; with a printer of
# every model of the catalogue (one per PPD the build made).
stop_server
rm -f "$T"/out/*
models=()
mkdir -p "$T/models"
for ppd in "$FERLJET_TEST_BUILD_DIR"/ppd/ferljet/*.ppd; do
  model=$(sed -n 's/^\*ModelName: "\(HP \)\{0,1\}\(.*\)"$/\2/p' "$ppd")
  name=Model${#models[@]}
  "$FERLJET" printer add "$name" --model "$model" --transport "Print To File" --address "$T/models/" > /dev/null ||
    fail "no printer of the model $model"
  models+=("$name=$ppd")
done
[ "${#models[@]}" -ge 40 ] || fail "only ${#models[@]} PPDs in $FERLJET_TEST_BUILD_DIR/ppd/ferljet"
# Three more printers for jobs at the same time (PAPPL numbers each
# printer's jobs from 1).
for n in 1 2 3; do add_printer "Same$n" "$T/same$n"; done
start_server

# --- jobs of several printers at the same time: each prints its own ---
# Documents of 4, 5 and 6 pages, all three job 1 of their printers, read
# into their spool files at the same time.
for n in 1 2 3; do
  sed "s/^1 1 100 {/1 1 $((n + 3)) {/" "$HERE/many-pages.ps" > "$T/same$n.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/same$n.pdf" "$T/same$n.ps"
done
clients=()
for n in 1 2 3; do
  ipptool -T 120 -t -d format=application/pdf -d copies=1 -d media=na_letter_8.5x11in -d quality=4 \
    -d colormode=color -d orientation=3 -d sides=one-sided -f "$T/same$n.pdf" "$URI_BASE/Same$n" \
    "$HERE/print-job.test" > "$T/same$n.out" 2>&1 &
  clients+=($!)
done
for n in 1 2 3; do
  wait "${clients[$((n - 1))]}" || { cat "$T/same$n.out" >&2; fail "ipptool could not print to Same$n"; }
  grep -q "job-id (integer) = 1$" "$T/same$n.out" || fail "the job of Same$n is not its first"
done
for n in 1 2 3; do
  out=$(wait_job "Same$n" 1)
  grep -q "job-state (enum) = completed" <<< "$out" || fail "the job of Same$n beside the others: $out"
  [ "$(pages_of "$T"/same$n/*.pcl)" = $((n + 3)) ] || fail "Same$n did not print its own document"
done

# --- what each model offers ---
version=$("$FERLJET" --version | sed -n 's/^ferljet (FerlJet for Linux) //p')
python3 "$HERE/capabilities_check.py" "$URI_BASE" "$HERE/capabilities.test" "$version" "${models[@]}" ||
  fail "the printers do not offer what their models can do"

# --- what clients see ---
ipptool -T 10 -t "$URI_BASE/DJ970" "$HERE/formats.test" > "$T/formats.out" 2>&1 ||
  { cat "$T/formats.out" >&2; fail "the formats offered"; }
# Every printer has its printer folder: Create-Printer cannot make one
# without.
ipptool -T 10 -t "ipp://localhost:$PORT/ipp/system" "$HERE/create-printer.test" > "$T/create.out" 2>&1 ||
  { cat "$T/create.out" >&2; fail "Create-Printer was not refused"; }
if grep -q "^Extra" <<< "$("$FERLJET" printer list)"; then fail "Create-Printer made a printer folder"; fi

# --- documents through the driver ---
out=$(print_file DJ970 "$T/doc.pdf" application/pdf)
grep -q "job-state (enum) = completed" <<< "$out" || fail "PDF job: $out"
grep -q "job-impressions-completed (integer) = 1" <<< "$out" || fail "PDF job impressions: $out"
pdf_pcl=$(ls "$T"/out/*.pcl)
[ "$(pages_of "$pdf_pcl")" = 1 ] || fail "the PDF job does not decode to one page"
# The same document with `ferljet print` gives the same bytes.
mkdir -p "$T/direct"
"$FERLJET" printer add Direct --model "DeskJet 970" --transport "Print To File" --address "$T/direct/job.pcl" > /dev/null
"$FERLJET" print Direct "$T/doc.pdf" --console 2> /dev/null
cmp "$pdf_pcl" "$T/direct/job.pcl" || fail "the served PDF job differs from ferljet print of the same document"
rm -f "$T"/out/*

# Draft quality in monochrome is the driver's Grayscale; the same as
# ferljet print --quality gray.
out=$(print_file DJ970 "$T/doc.pdf" application/pdf -d quality=3 -d colormode=monochrome -d copies=2)
grep -q "job-state (enum) = completed" <<< "$out" || fail "grey PDF job: $out"
"$FERLJET" printer add Direct2 --model "DeskJet 970" --transport "Print To File" --address "$T/direct/gray.pcl" > /dev/null
"$FERLJET" print Direct2 "$T/doc.pdf" --quality gray --copies 2 --console 2> /dev/null
cmp "$T"/out/*.pcl "$T/direct/gray.pcl" || fail "the grey PDF job differs from ferljet print --quality gray --copies 2"
[ "$(pages_of "$T/direct/gray.pcl")" = 2 ] || fail "two copies do not decode to two pages"
rm -f "$T"/out/*

out=$(print_file DJ970 "$T/pic.jpg" image/jpeg)
grep -q "job-state (enum) = completed" <<< "$out" || fail "JPEG job: $out"
[ "$(pages_of "$T"/out/*.pcl)" = 1 ] || fail "the JPEG job does not decode to one page"
rm -f "$T"/out/*

# Two PWG raster pages: the driver prints the last page first; each shows
# its rectangle where the raster put it.
two_raster_pages() {  # FILE FORMAT WHAT
  out=$(print_file DJ970 "$1" "$2")
  grep -q "job-state (enum) = completed" <<< "$out" || fail "$3 job: $out"
  grep -q "job-impressions-completed (integer) = 2" <<< "$out" || fail "$3 impressions: $out"
  [ "$(pages_of "$T"/out/*.pcl)" = 2 ] || fail "the $3 job does not decode to two pages"
  python3 "$HERE/png_probe.py" "$T/render/p-1.png" green "$T/render/p-2.png" red ||
    fail "the $3 pages are not where the raster put them"
  rm -f "$T"/out/*
}
two_raster_pages "$T/pages.pwg" image/pwg-raster "PWG raster"
# The same pages as Apple raster, and grey PWG raster.
two_raster_pages "$T/pages.urf" image/urf "Apple raster"
out=$(print_file DJ970 "$T/gray.pwg" image/pwg-raster)
grep -q "job-state (enum) = completed" <<< "$out" || fail "grey PWG raster job: $out"
[ "$(pages_of "$T"/out/*.pcl)" = 1 ] || fail "the grey PWG raster job does not decode to one page"
python3 "$HERE/png_probe.py" "$T/render/p-1.png" grey || fail "the grey raster page is not where the raster put it"
rm -f "$T"/out/*

# --- a damaged document aborts its job; the next one prints ---
head -c 3000 "$T/doc.pdf" | tr 'a-m' 'n-z' > "$T/damaged.pdf"
out=$(print_file DJ970 "$T/damaged.pdf" application/pdf)
grep -q "job-state (enum) = aborted" <<< "$out" || fail "damaged PDF job: $out"
grep -q "job-state-message.*Not printed: the document" <<< "$out" || fail "damaged PDF message: $out"
grep -q "job-state-reasons.*document-format-error" <<< "$out" || fail "damaged PDF reasons: $out"
[ -z "$(ls "$T/out")" ] || fail "the damaged job sent something to the printer"
out=$(print_file DJ970 "$T/pic.jpg" image/jpeg)
grep -q "job-state (enum) = completed" <<< "$out" || fail "the job after a damaged one: $out"
rm -f "$T"/out/*

# A job the server cannot spool (its jobs folder is a file here) is not
# the document's fault: no document-format-error (which CUPS takes for
# "send it again as raster" and then records the job as completed).
mv "$XDG_STATE_HOME/ferljet/jobs" "$T/jobs.away"
touch "$XDG_STATE_HOME/ferljet/jobs"
out=$(print_file DJ970 "$T/doc.pdf" application/pdf)
rm "$XDG_STATE_HOME/ferljet/jobs"
mv "$T/jobs.away" "$XDG_STATE_HOME/ferljet/jobs"
grep -q "job-state (enum) = aborted" <<< "$out" || fail "the job that could not be spooled: $out"
grep -q "job-state-message.*Not printed: cannot create" <<< "$out" || fail "no reason for the job not spooled: $out"
if grep -q "document-format-error" <<< "$out"; then fail "the job not spooled is called a document error: $out"; fi
[ -z "$(ls "$T/out")" ] || fail "the job that could not be spooled sent something to the printer"

# --- documents without a format of their own, and formats not taken ---
# Sent as application/octet-stream, what a document holds decides.
out=$(print_file DJ970 "$T/doc.pdf" application/octet-stream)
grep -q "job-state (enum) = completed" <<< "$out" || fail "a PDF sent as octet-stream: $out"
cmp "$T"/out/*.pcl "$T/direct/job.pcl" || fail "a PDF sent as octet-stream differs from ferljet print of it"
rm -f "$T"/out/*
printf 'Plain words on a page.\n' > "$T/words.txt"
out=$(print_file DJ970 "$T/words.txt" application/octet-stream)
grep -q "job-state (enum) = completed" <<< "$out" || fail "text sent as octet-stream: $out"
[ "$(pages_of "$T"/out/*.pcl)" = 1 ] || fail "text sent as octet-stream does not decode to one page"
rm -f "$T"/out/*
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 20)' > "$T/binary.bin"
out=$(print_file DJ970 "$T/binary.bin" application/octet-stream)
grep -q "job-state (enum) = aborted" <<< "$out" || fail "binary data sent as octet-stream: $out"
grep -q "job-state-message.*Not printed: the document: not a PDF" <<< "$out" || fail "no reason for binary data: $out"
# PostScript is a program for Ghostscript: not taken from the network,
# whether it says what it is or not. The reason of a format no filter takes
# comes a moment after the job ended.
refused() {  # FILE FORMAT REASON
  local job out
  job=$(submit_file DJ970 "$1" "$2")
  [ -n "$job" ] || fail "no job id for $1 as $2"
  for _ in $(seq 1 100); do
    out=$(job_state DJ970 "$job")
    grep -q "job-state-message.*Not printed" <<< "$out" && break
    sleep 0.1
  done
  grep -q "job-state (enum) = aborted" <<< "$out" || fail "$1 as $2: $out"
  grep -q -E "job-state-message.*Not printed: ($3)" <<< "$out" || fail "no reason for $1 as $2: $out"
}
refused "$T/doc.ps" application/octet-stream "the document is PostScript|documents in application/postscript"
refused "$T/doc.ps" application/postscript "documents in application/postscript are not taken"
[ -z "$(ls "$T/out")" ] || fail "a refused document sent something to the printer"

# --- a printer that cannot be reached: the job waits for it, then prints ---
stop_server
# Nothing listens on these printers' ports: the connection is refused.
gone_port=$(free_port)
"$FERLJET" printer add Gone --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$gone_port" > /dev/null
"$FERLJET" printer add Away --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$(free_port)" > /dev/null
silent_port=$(free_port)
"$FERLJET" printer add Silent --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$silent_port" > /dev/null
# A printer that stops taking data after 20000 bytes of its first job.
python3 "$HERE/network_printer.py" "$T/cut.port" "$T/cut.pcl" 20000 &
cut_printer=$!
gone_printer=
silent_printer=
EXTRA_CLEANUP='kill $cut_printer $gone_printer $silent_printer 2> /dev/null || true'
for _ in $(seq 1 100); do [ -s "$T/cut.port" ] && break; sleep 0.1; done
[ -s "$T/cut.port" ] || fail "the network printer did not start"
"$FERLJET" printer add Cut --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$(cat "$T/cut.port")" > /dev/null
READY_PRINTER=Gone
# A job waits a second between tries here (ten for users).
export FERLJET_SERVER_RETRY_SECONDS=1
start_server
subscribe() {  # NAME -> subscription id for the printer's state
  ipptool -T 10 -t "$URI_BASE/$1" "$HERE/subscribe.test" | sed -n 's/^ *notify-subscription-id (integer) = //p'
}
notifications() {  # NAME SUBSCRIPTION
  ipptool -T 10 -t -d "sub=$2" "$URI_BASE/$1" "$HERE/notifications.test" 2>&1 || true
}
# A network printer that took a job again got every byte `ferljet print`
# gives for the document, and is no longer offline.
printed_whole_again() {  # NAME FILE WHAT
  for _ in $(seq 1 100); do [ -f "$2" ] && break; sleep 0.1; done
  cmp "$2" "$T/direct/job.pcl" || fail "$3 did not get the job ferljet print gives"
  ipptool -T 10 -t "$URI_BASE/$1" "$HERE/ready.test" > "$T/state.out" 2>&1
  grep -a -q "printer-state-reasons (keyword) = none" "$T/state.out" ||
    { cat "$T/state.out" >&2; fail "$3 is still offline after its job printed"; }
}
wait_waiting() {  # NAME JOB [REASON] -> its state once it waits for the printer
  local state reason=${3:-cannot connect to 127.0.0.1}
  for _ in $(seq 1 300); do
    state=$(job_state "$1" "$2")
    if grep -q "job-state-message .*= Waiting for the printer: .*$reason.*\. Trying again every" <<< "$state"; then
      echo "$state"
      return 0
    fi
    sleep 0.1
  done
  fail "job $2 of $1 does not wait for the printer: $state"
}
gone_sub=$(subscribe Gone)
[ -n "$gone_sub" ] || fail "no subscription to the printer's state"
gone_job=$(submit_file Gone "$T/doc.pdf" application/pdf)
[ -n "$gone_job" ] || fail "no job id for the unreachable printer"
wait_waiting Gone "$gone_job" > /dev/null
# It is tried again and again, and stays processing.
sleep 2.5
out=$(job_state Gone "$gone_job")
grep -q "job-state (enum) = processing" <<< "$out" || fail "the job for an unreachable printer did not wait: $out"
grep -q "job-state-message .*= Waiting for the printer: .*Trying again every second." <<< "$out" ||
  fail "the waiting job's message: $out"
grep -a -c "Waiting for the printer" "$T/server.log" | grep -q -x 1 ||
  fail "the wait is logged more than once for the same reason"
# The first try is the driver's; the next ones check that the printer answers.
[ "$(grep -a -c -E "(driver alert|The printer does not answer): .*cannot connect to 127.0.0.1:$gone_port" "$T/server.log")" -ge 2 ] ||
  fail "the job for an unreachable printer was not tried again"
ipptool -T 10 -t "$URI_BASE/Gone" "$HERE/ready.test" > "$T/state.out" 2>&1
grep -a -q "printer-state-reasons (keyword) = offline" "$T/state.out" ||
  { cat "$T/state.out" >&2; fail "the unreachable printer is not offline"; }
# PAPPL keeps printer-state-message to itself; the printer's page says why.
python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=30).read().decode())' \
  "http://localhost:$PORT/Gone/ferljet" > "$T/gone.html" || fail "the unreachable printer's Maintenance page"
grep -q "Offline: the printer cannot be reached: .*cannot connect to 127.0.0.1" "$T/gone.html" ||
  fail "the unreachable printer's Maintenance page does not say why it is offline"
# A maintenance action for it says it was not printed; the printer's page
# has no Print Test Page of PAPPL's own (that one says "Test page printed."
# whatever came of it).
python3 "$HERE/web_form.py" "http://localhost:$PORT/Gone/ferljet" test-page > "$T/gone-test.html" ||
  fail "no Print Test Page on the Maintenance page"
grep -q "Not printed: .*cannot connect to 127.0.0.1" "$T/gone-test.html" ||
  fail "the test page for an unreachable printer is not said to be not printed"
python3 "$HERE/web_form.py" "http://localhost:$PORT/Gone/" > "$T/gone-status.html" || fail "the printer's page"
if grep -q 'value="print-test-page"' "$T/gone-status.html"; then fail "the printer's page has PAPPL's Print Test Page"; fi
grep -q '>Waiting for the Printer<' "$T/gone-status.html" || fail "the printer's page does not link to why its job waits"
grep -q "Offline: the printer cannot be reached: .*A job waits for it. Trying again every second." "$T/gone.html" ||
  fail "the Maintenance page does not say that a job waits"
# The driver is not held while a job waits: another printer's job prints.
out=$(print_file DJ970 "$T/pic.jpg" image/jpeg)
grep -q "job-state (enum) = completed" <<< "$out" || fail "another printer's job while one waits: $out"
rm -f "$T"/out/*
# The printer is switched on: the job prints, all of it, and the printer is
# no longer offline.
python3 "$HERE/network_printer.py" "$T/gone.port" "$T/gone.pcl" 0 "$gone_port" &
gone_printer=$!
out=$(wait_job Gone "$gone_job")
grep -q "job-state (enum) = completed" <<< "$out" || fail "the waiting job once the printer answers: $out"
grep -q "job-state-message .*= Job completed." <<< "$out" || fail "the printed job still says it waits: $out"
printed_whole_again Gone "$T/gone.pcl" "the printer that came on"
python3 "$HERE/web_form.py" "http://localhost:$PORT/Gone/" > "$T/gone-status.html" || fail "the printer's page"
python3 "$HERE/web_form.py" "http://localhost:$PORT/Gone/ferljet" > "$T/gone.html" || fail "the Maintenance page"
if grep -q '>Waiting for the Printer<' "$T/gone-status.html" || grep -q 'ferljet-problem' "$T/gone.html"; then
  fail "the printer's pages still say that it is offline or that a job waits"
fi
# PAPPL keeps printer-state-message to itself too; the printer's state
# changes carry the reason to the clients that subscribe to them.
notifications Gone "$gone_sub" > "$T/notes.out"
grep -a -q "notify-text .*= Offline: the printer cannot be reached: .*cannot connect to 127.0.0.1.* A job waits for it." "$T/notes.out" &&
  grep -a -q "notify-text .*= The printer takes jobs again." "$T/notes.out" ||
  { cat "$T/notes.out" >&2; fail "the unreachable printer's state changes do not say why"; }
kill "$gone_printer" 2> /dev/null || true
gone_printer=

# --- a printer that does not answer: the waiting job keeps off the driver ---
# A switched-off printer drops the connection request; a connect to it
# waits ten seconds. Its waiting job asks it outside the driver lock whether
# it answers before each new try, so other printers' jobs and a Cancel-Job
# are not held up by it.
silent_job=$(submit_file Silent "$T/doc.pdf" application/pdf)
[ -n "$silent_job" ] || fail "no job id for the printer that does not answer"
wait_waiting Silent "$silent_job" "connection refused" > /dev/null
python3 "$HERE/silent_printer.py" "$silent_port" "$T/silent.ready" &
silent_printer=$!
for _ in $(seq 1 100); do [ -s "$T/silent.ready" ] && break; sleep 0.1; done
[ -s "$T/silent.ready" ] || fail "the printer that does not answer did not start"
wait_waiting Silent "$silent_job" "connection timed out" > /dev/null
timed_out=$(date +%s%N)
# A second later the next check has begun; it lasts ten seconds.
sleep 1.3
dj_job=$(submit_file DJ970 "$T/pic.jpg" image/jpeg)
[ -n "$dj_job" ] || fail "no job id for another printer while one does not answer"
started=$(date +%s%N)
ipptool -T 10 -t -d "job=$silent_job" "$URI_BASE/Silent" "$HERE/cancel-job.test" > "$T/cancel.out" 2>&1 ||
  { cat "$T/cancel.out" >&2; fail "Cancel-Job of the job for the printer that does not answer was refused"; }
out=$(wait_job Silent "$silent_job")
took=$((($(date +%s%N) - started) / 1000000))
grep -q "job-state (enum) = canceled" <<< "$out" || fail "the cancelled job for the printer that does not answer: $out"
[ "$took" -lt 2000 ] || fail "Cancel-Job while the printer was asked whether it answers took $took ms"
out=$(wait_job DJ970 "$dj_job")
took=$((($(date +%s%N) - timed_out) / 1000000))
grep -q "job-state (enum) = completed" <<< "$out" || fail "another printer's job while one does not answer: $out"
# Had the driver tried the silent printer, it would have held the driver
# for ten seconds from the second check on.
[ "$took" -lt 9000 ] || fail "another printer's job waited for the printer that does not answer ($took ms)"
if grep -a -q "driver alert: .*127.0.0.1:$silent_port: connection timed out" "$T/server.log"; then
  fail "the driver was given the job for a printer that does not answer"
fi
rm -f "$T"/out/*
kill "$silent_printer" 2> /dev/null || true
silent_printer=

# --- a printer that stops taking data: aborted; then it prints again ---
cut_sub=$(subscribe Cut)
out=$(print_file Cut "$T/pages.pwg" image/pwg-raster)
grep -q "job-state (enum) = aborted" <<< "$out" || fail "job for a printer that stopped taking data: $out"
grep -q "job-state-message.*Not printed: Writing to the printer failed" <<< "$out" ||
  fail "no reason for a printer that stopped taking data: $out"
ipptool -T 10 -t "$URI_BASE/Cut" "$HERE/ready.test" > "$T/state.out" 2>&1
grep -a -q "printer-state-reasons (keyword) = offline" "$T/state.out" ||
  { cat "$T/state.out" >&2; fail "the printer that stopped taking data is not offline"; }
# The printer takes data again: the next job prints all of it, the
# printer is no longer offline and its subscribers hear of it.
out=$(print_file Cut "$T/doc.pdf" application/pdf)
grep -q "job-state (enum) = completed" <<< "$out" || fail "the job after the printer came back: $out"
printed_whole_again Cut "$T/cut.pcl" "the printer that took data again"
notifications Cut "$cut_sub" > "$T/notes.out"
grep -a -q "notify-text .*= Offline: the last job was not printed: Writing to the printer failed" "$T/notes.out" &&
  grep -a -q "notify-text .*= The printer takes jobs again." "$T/notes.out" ||
  { cat "$T/notes.out" >&2; fail "the state changes of the printer that stopped taking data"; }
kill "$cut_printer" 2> /dev/null || true
EXTRA_CLEANUP=

# --- Cancel-Job: the page and the job are ended; the next job prints ---
python3 "$HERE/make_pwg.py" "$T/long.pwg" 8
active_job() {  # NAME -> the id of its job that has not ended
  local id
  for _ in $(seq 1 600); do
    id=$(ipptool -T 10 -t "$URI_BASE/$1" "$HERE/active-jobs.test" 2>&1 | sed -n 's/^ *job-id (integer) = //p' | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no job of $1 started"
}
ipptool -T 120 -d format=image/pwg-raster -d copies=1 -d media=na_letter_8.5x11in -d quality=4 \
  -d colormode=color -d orientation=3 -d sides=one-sided -f "$T/long.pwg" "$URI_BASE/DJ970" \
  "$HERE/print-job.test" > /dev/null 2>&1 &
client=$!
job=$(active_job DJ970)
for _ in $(seq 1 600); do
  pcl=$(ls "$T"/out/*.pcl 2> /dev/null || true)
  if [ -n "$pcl" ] && [ "$(stat -c %s "$pcl" 2> /dev/null || echo 0)" -gt 100000 ]; then break; fi
  sleep 0.1
done
[ -n "$pcl" ] || fail "the job to cancel never started printing"
ipptool -T 10 -t -d "job=$job" "$URI_BASE/DJ970" "$HERE/cancel-job.test" > "$T/cancel.out" 2>&1 ||
  { cat "$T/cancel.out" >&2; fail "Cancel-Job was refused"; }
out=$(wait_job DJ970 "$job")
wait "$client" || true
grep -q "job-state (enum) = canceled" <<< "$out" || fail "the cancelled job: $out"
grep -q "job-state-message.*= Cancelled." <<< "$out" || fail "the cancelled job's message: $out"
[ ! -e "$pcl" ] || fail "the cancelled job's output is under the name of a finished job"
"$FERLJET" pcl dump "$pcl.incomplete" > "$T/dump.txt"
[ "$(tail -n 3 "$T/dump.txt" | tr '\n' ' ')" = '\f \eE \e%-12345X ' ] ||
  { tail -n 5 "$T/dump.txt" >&2; fail "the cancelled job's PCL does not end its page and the job"; }
[ "$(pages_of "$pcl.incomplete")" -lt 8 ] || fail "Cancel-Job did not stop the job"
rm -f "$T"/out/*
# Cancelled while its raster pages arrive (40 of them): the printer is not
# opened for it.
python3 "$HERE/make_pwg.py" "$T/forty.pwg" 40
ipptool -T 120 -d format=image/pwg-raster -d copies=1 -d media=na_letter_8.5x11in -d quality=4 \
  -d colormode=color -d orientation=3 -d sides=one-sided -f "$T/forty.pwg" "$URI_BASE/DJ970" \
  "$HERE/print-job.test" > /dev/null 2>&1 &
client=$!
job=$(active_job DJ970)
ipptool -T 10 -t -d "job=$job" "$URI_BASE/DJ970" "$HERE/cancel-job.test" > "$T/cancel.out" 2>&1 ||
  { cat "$T/cancel.out" >&2; fail "Cancel-Job was refused"; }
out=$(wait_job DJ970 "$job")
wait "$client" || true
grep -q "job-state (enum) = canceled" <<< "$out" || fail "the job cancelled while its pages arrived: $out"
[ -z "$(ls "$T/out")" ] || fail "the job cancelled while its pages arrived reached the printer: $(ls "$T/out")"
# Cancelled while its document is read into the spool file (a PDF of 100
# pages): nothing reaches the printer.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/many.pdf" "$HERE/many-pages.ps"
job=$(submit_file DJ970 "$T/many.pdf" application/pdf)
for _ in $(seq 1 600); do grep -q "job-state (enum) = processing" <<< "$(job_state DJ970 "$job")" && break; sleep 0.1; done
ipptool -T 10 -t -d "job=$job" "$URI_BASE/DJ970" "$HERE/cancel-job.test" > "$T/cancel.out" 2>&1 ||
  { cat "$T/cancel.out" >&2; fail "Cancel-Job was refused"; }
out=$(wait_job DJ970 "$job")
grep -q "job-state (enum) = canceled" <<< "$out" || fail "the job cancelled while read: $out"
[ -z "$(ls "$T/out")" ] || fail "the job cancelled while its document was read reached the printer"
grep -a -q "Cancelled. (while reading the document)" "$T/server.log" || fail "no word in the log of the job cancelled while read"
out=$(print_file DJ970 "$T/pic.jpg" image/jpeg)
grep -q "job-state (enum) = completed" <<< "$out" || fail "the job after the cancelled ones: $out"
rm -f "$T"/out/*

# --- SIGTERM while a job prints: the job is cancelled cleanly ---
# A streamed raster job is printed while its client waits for the answer.
ipptool -T 120 -d format=image/pwg-raster -d copies=1 -d media=na_letter_8.5x11in -d quality=4 \
  -d colormode=color -d orientation=3 -d sides=one-sided -f "$T/long.pwg" "$URI_BASE/DJ970" \
  "$HERE/print-job.test" > /dev/null 2>&1 &
client=$!
for _ in $(seq 1 600); do
  pcl=$(ls "$T"/out/*.pcl 2> /dev/null || true)
  if [ -n "$pcl" ] && [ "$(stat -c %s "$pcl" 2> /dev/null || echo 0)" -gt 100000 ]; then break; fi
  sleep 0.1
done
[ -n "$pcl" ] || fail "the long job never started printing"
kill -TERM "$SERVER_PID"
for _ in $(seq 1 600); do kill -0 "$SERVER_PID" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$SERVER_PID" 2> /dev/null; then fail "the server did not stop within 60 s of SIGTERM"; fi
wait "$SERVER_PID" || fail "the server did not exit cleanly after SIGTERM"
SERVER_PID=
wait "$client" || true
# A job that did not end is kept under a name that says so.
[ ! -e "$pcl" ] || fail "the cancelled job's output is under the name of a finished job"
pcl=$pcl.incomplete
[ -f "$pcl" ] || fail "the cancelled job left no output"
"$FERLJET" pcl dump "$pcl" > "$T/dump.txt"
[ "$(tail -n 2 "$T/dump.txt" | tr '\n' ' ')" = '\eE \e%-12345X ' ] || { tail -n 5 "$T/dump.txt" >&2; fail "the cancelled job's PCL does not end cleanly"; }
[ "$(pages_of "$pcl")" -lt 8 ] || fail "SIGTERM did not stop the job"
grep -a -q "Cancelled: the server is stopping" "$T/server.log" || grep -a -q "Stopping (signal 15)" "$T/server.log" ||
  fail "no word of the stop in the log"
no_sanitizer_report "$T/server.log"

# --- connections still open when the server stops ---
# Their threads are ended before the system is deleted under them.
start_server
python3 - "$PORT" > "$T/slow.out" 2>&1 << 'EOF' &
import socket, sys, time
held = []
for _ in range(3):
    s = socket.create_connection(("localhost", int(sys.argv[1])))
    s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n")
    held.append(s)
print("open", flush=True)
time.sleep(60)
EOF
slow=$!
EXTRA_CLEANUP='kill "$slow" 2> /dev/null || true'
for _ in $(seq 1 100); do grep -q open "$T/slow.out" && break; sleep 0.1; done
grep -q open "$T/slow.out" || fail "the slow connections did not open"
sleep 0.5
kill -TERM "$SERVER_PID"
for _ in $(seq 1 200); do kill -0 "$SERVER_PID" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$SERVER_PID" 2> /dev/null; then fail "the server did not stop within 20 s with connections open"; fi
wait "$SERVER_PID" || fail "the server did not exit cleanly with connections open"
SERVER_PID=
kill "$slow" 2> /dev/null || true
accepted=$(grep -a -o '\[Client [0-9]*\] Accepted' "$T/server.log" | sort -u | wc -l)
closed=$(grep -a -o '\[Client [0-9]*\] Closing' "$T/server.log" | sort -u | wc -l)
[ "$accepted" -ge 3 ] && [ "$accepted" = "$closed" ] ||
  fail "connections were not ended before the server stopped ($accepted accepted, $closed closed)"
no_sanitizer_report "$T/server.log"

# --- which jobs wait; Cancel-Job and SIGTERM while a job waits ---
# A USB printer that is not plugged in is waited for; a Print To File
# folder that does not exist is a setting to put right: that job ends.
"$FERLJET" printer add Unplugged --model "DeskJet 970" --transport "USB Port" --address "$T/no-such-usb-device" > /dev/null
"$FERLJET" printer add NoFolder --model "DeskJet 970" --transport "Print To File" --address "$T/no-such-folder/job.pcl" > /dev/null
rmdir "$T/no-such-folder"
# The next try would be 30 s away: a cancel and a stop take effect at once.
export FERLJET_SERVER_RETRY_SECONDS=30
start_server
out=$(print_file NoFolder "$T/doc.pdf" application/pdf)
grep -q "job-state (enum) = aborted" <<< "$out" || fail "the job for a Print To File folder that does not exist: $out"
grep -q "job-state-message .*= Not printed: .*no-such-folder" <<< "$out" || fail "no reason for the missing folder: $out"
usb_job=$(submit_file Unplugged "$T/doc.pdf" application/pdf)
out=$(wait_waiting Unplugged "$usb_job" "cannot open $T/no-such-usb-device: no such file or directory")
grep -q "Trying again every 30 seconds." <<< "$out" || fail "the waiting job's message: $out"
away_job=$(submit_file Away "$T/doc.pdf" application/pdf)
wait_waiting Away "$away_job" > /dev/null
started=$(date +%s%N)
ipptool -T 10 -t -d "job=$away_job" "$URI_BASE/Away" "$HERE/cancel-job.test" > "$T/cancel.out" 2>&1 ||
  { cat "$T/cancel.out" >&2; fail "Cancel-Job of the waiting job was refused"; }
out=$(wait_job Away "$away_job")
took=$((($(date +%s%N) - started) / 1000000))
grep -q "job-state (enum) = canceled" <<< "$out" || fail "the waiting job that was cancelled: $out"
grep -q "job-state-message .*= Cancelled." <<< "$out" || fail "the cancelled waiting job's message: $out"
[ "$took" -lt 5000 ] || fail "Cancel-Job of a waiting job took $took ms"
away_job=$(submit_file Away "$T/doc.pdf" application/pdf)
wait_waiting Away "$away_job" > /dev/null
started=$(date +%s%N)
kill -TERM "$SERVER_PID"
for _ in $(seq 1 300); do kill -0 "$SERVER_PID" 2> /dev/null || break; sleep 0.05; done
took=$((($(date +%s%N) - started) / 1000000))
if kill -0 "$SERVER_PID" 2> /dev/null; then fail "the server did not stop within 15 s of SIGTERM while a job waited"; fi
wait "$SERVER_PID" || fail "the server did not exit cleanly after SIGTERM while a job waited"
SERVER_PID=
[ "$took" -lt 5000 ] || fail "the server took $took ms to stop while a job waited"
[ "$(grep -a -c "Cancelled: the server is stopping. (while waiting for the printer)" "$T/server.log")" = 2 ] ||
  fail "the waiting jobs (USB and network) were not both ended by the stop"
if grep -a -q "Completed" "$T/server.log"; then fail "a job was reported completed"; fi
no_sanitizer_report "$T/server.log"
echo "server ipp: all checks passed"
