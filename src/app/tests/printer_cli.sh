#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Everyday printer management and lp's habits: add with names as users type
# them, set, default, remove; the printer from -d, the first argument,
# $PRINTER, $LPDEST or the default; standard input; and the exit status of
# each kind of mistake.
set -euo pipefail
FERLJET=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data TMPDIR=$T/tmp
unset DISPLAY WAYLAND_DISPLAY PRINTER LPDEST LC_ALL LC_MESSAGES
export LANG=C.UTF-8
mkdir -p "$TMPDIR"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}
run() { "$FERLJET" "$@" > "$T/out.txt" 2> "$T/err.txt"; }
has() { grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "no '$2' in $(basename "$1")"; }; }
attr() { "$FERLJET" printer show "$1" --attributes | grep -F "$2" || true; }

run printer list
has "$T/out.txt" "No printers yet: ferljet printer add"
# A settings folder that cannot be read is not an empty one.
: > "$T/a-file"
XDG_CONFIG_HOME=$T/a-file run printer list && fail "listed printers under a file"
has "$T/err.txt" "cannot read the printers' folder"
[ ! -s "$T/out.txt" ] || fail "printer list under a file said: $(cat "$T/out.txt")"

# Names as users type them, stored in their proper spelling.
run printer add Office --model "hp deskjet 970cxi" --transport "print to file" --address "$T/office/"
[ -d "$T/office" ] || fail "the Print To File folder was not made"
[ "$(attr Office Comments)" = 'Comments TEXT "DeskJet 970"' ] || fail "model: $(attr Office Comments)"
[ "$(attr Office 'transport TEXT')" = 'transport TEXT "Print To File"' ] || fail "transport spelling"
(cd "$T" && "$FERLJET" printer add Pages --model "DeskJet 690C" --transport preview --address pages) > /dev/null 2>&1
[ "$(attr Pages transport_address)" = "transport_address TEXT \"$T/pages\"" ] || fail "relative address kept relative"
LANG=de_DE.UTF-8 run printer add Buero --model "DeskJet 890" --transport "Network Port" --address 127.0.0.1:9
[ "$(attr Buero 'UI Language')" = 'UI Language LONG 1000' ] || fail "the language does not follow \$LANG"
LANG=de_DE.UTF-8 run printer add Eng --model "DeskJet 890" --transport Preview --address "$T/eng" --language english
[ "$(attr Eng 'UI Language')" = 'UI Language LONG 0' ] || fail "--language does not win over \$LANG"

# set changes what is given and checks it as add does.
run printer set Eng --paper A4 --model "Deskjet 895Cxi"
[ "$(attr Eng 'paper size')" = 'paper size LONG 26' ] || fail "set --paper"
[ "$(attr Eng Comments)" = 'Comments TEXT "DeskJet 895"' ] || fail "set --model"
run printer set Eng --transport "usb port" --address /dev/null
[ "$(attr Eng 'transport TEXT')" = 'transport TEXT "USB Port"' ] || fail "set --transport"
run printer show Eng
has "$T/out.txt" "Connection:  USB Port, /dev/null"
has "$T/out.txt" "Paper:       A4"

# A new transport does not inherit an address meant for another one.
(cd "$T" && "$FERLJET" printer set Buero --transport preview) > "$T/out.txt" 2> "$T/err.txt" &&
  fail "Preview took the network address as its folder"
has "$T/err.txt" "Preview needs a folder"
[ ! -e "$T/127.0.0.1:9" ] || fail "a network address was made into a folder"
run printer set Buero --transport "parallel port"
run printer show Buero
has "$T/out.txt" "Connection:  Parallel Port, /dev/lp0"
[ -z "$(attr Buero transport_address)" ] || fail "the network address was kept for the port"

# A copy without extended attributes (cp -r keeps none) still holds the
# printers; a relative --settings-dir counts from the current folder.
mkdir -p "$T/copy/ferljet"
cp -r "$XDG_CONFIG_HOME/ferljet/printers" "$T/copy/ferljet/"
[ "$(python3 -c 'import os, sys; print(len(os.listxattr(sys.argv[1])))' "$T/copy/ferljet/printers/Eng")" = 0 ] ||
  fail "cp -r kept the extended attributes"
(cd "$T" && "$FERLJET" printer show Eng --settings-dir copy) > "$T/out.txt" 2> "$T/err.txt" || { cat "$T/err.txt"; fail "show in the copy"; }
has "$T/out.txt" "Model:       DeskJet 895"
has "$T/out.txt" "Connection:  USB Port, /dev/null"

# The default printer, and lp's order of precedence.
run printer default Office
run printer list
has "$T/out.txt" "Office	DeskJet 970	Print To File	$T/office/	(default)"
printf 'from standard input\n' | "$FERLJET" print - > /dev/null 2> "$T/err.txt" || { cat "$T/err.txt"; fail "print - to the default"; }
no_sanitizer_report "$T/err.txt"
[ -s "$T/office/job-1.pcl" ] || fail "standard input did not print on the default printer"
# An empty document says so.
set +e
"$FERLJET" print < /dev/null > /dev/null 2> "$T/err.txt"
rc=$?
set -e
[ "$rc" = 1 ] || { cat "$T/err.txt" >&2; fail "exit $rc for empty standard input"; }
has "$T/err.txt" "standard input is empty: there is nothing to print"
: > "$T/empty.txt"
if run print "$T/empty.txt"; then fail "printed an empty file"; fi
has "$T/err.txt" "'$T/empty.txt' is empty: there is nothing to print"
[ ! -e "$T/office/job-2.pcl" ] || fail "an empty document made a job"
printf 'no file at all\n' | "$FERLJET" print -n 2 > /dev/null 2>&1 || fail "print without a file"
[ -s "$T/office/job-2.pcl" ] || fail "no file did not read standard input"
printf 'to Pages\n' > "$T/note.txt"
PRINTER=Pages LPDEST=Office "$FERLJET" print "$T/note.txt" > /dev/null 2>&1 || fail "print to \$PRINTER"
[ -s "$T/pages/job-1.pcl" ] || fail "\$PRINTER was not used"
LPDEST=Pages "$FERLJET" print "$T/note.txt" > /dev/null 2>&1 || fail "print to \$LPDEST"
[ -s "$T/pages/job-2.pcl" ] || fail "\$LPDEST was not used"
PRINTER=Pages "$FERLJET" print -d Office "$T/note.txt" > /dev/null 2>&1 || fail "print -d"
[ -s "$T/office/job-3.pcl" ] || fail "-d did not win over \$PRINTER"
"$FERLJET" print Pages "$T/note.txt" -o media=a4 -o outputorder=reverse > /dev/null 2>&1 || fail "print PRINTER FILE"
[ -s "$T/pages/job-3.pcl" ] || fail "the first argument was not taken as the printer"
# A first argument that names both a printer and a file is not guessed.
printf 'a file named like the printer\n' > "$T/Pages"
set +e
(cd "$T" && "$FERLJET" print Pages) > /dev/null 2> "$T/err.txt" < /dev/null
rc=$?
set -e
[ "$rc" = 2 ] || { cat "$T/err.txt" >&2; fail "exit $rc for a printer that is also a file"; }
has "$T/err.txt" "is both a printer and a file here: print on the printer with -d Pages, or give the file as ./Pages"
[ ! -e "$T/pages/job-4.pcl" ] || fail "printed although the printer or file was not clear"
(cd "$T" && "$FERLJET" print -d Pages Pages) > /dev/null 2>&1 || fail "print -d Pages Pages"
[ -s "$T/pages/job-4.pcl" ] || fail "-d with a file named like the printer did not print"
rm "$T/Pages"
# A file whose name starts with a dash goes after --.
cp "$T/note.txt" "$T/-dash.txt"
(cd "$T" && "$FERLJET" print -- -dash.txt) > /dev/null 2>&1 || fail "print -- -dash.txt"
[ -s "$T/office/job-4.pcl" ] || fail "-- did not end the options"
# One -o with several options apart by spaces, as lp takes them.
"$FERLJET" print -d Office "$T/note.txt" -o "print-quality=3  media=a4" > /dev/null 2> "$T/err.txt" ||
  { cat "$T/err.txt" >&2; fail "one -o with two options"; }
"$FERLJET" pcl dump "$T/office/job-5.pcl" | grep -qxF '\e&l26A' || fail "the second -o word was lost or A4 not taken"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"

# On a terminal the progress line ends before the closing lines.
script -qec "$FERLJET print -d Pages $T/note.txt" /dev/null > "$T/tty.txt" 2>&1 < /dev/null || { cat "$T/tty.txt"; fail "print on a terminal"; }
tr -d '\r' < "$T/tty.txt" | grep -q "^Preview: " || { cat -A "$T/tty.txt"; fail "the progress line runs into the next line"; }

# print-setup opens on what print uses, so saving it unchanged keeps the
# quality (Better); a page range it saved is for the next job only.
"$FERLJET" print-setup Pages > /dev/null 2>&1 || fail "print-setup"
"$FERLJET" spool -d Pages "$T/note.txt" -o "$T/q.spool" > /dev/null 2>&1 || fail "spool"
"$FERLJET" spool dump "$T/q.spool" | grep -qx "quality LONG 0" || fail "print-setup changed the quality"
printf 'one\ftwo\fthree\n' > "$T/three.txt"
"$FERLJET" spool -d Pages "$T/three.txt" -P 2-3 -o "$T/r.spool" > /dev/null 2>&1 || fail "spool -P"
tail -c +29 "$T/r.spool" > "$XDG_CONFIG_HOME/ferljet/printers/Pages/defaults.msg"  # its settings message
"$FERLJET" spool -d Pages "$T/three.txt" -o "$T/r1.spool" > /dev/null 2> "$T/err.txt" || { cat "$T/err.txt"; fail "spool with a saved range"; }
has "$T/err.txt" "2 pages spooled"
has "$T/err.txt" "for this job only"
"$FERLJET" spool -d Pages "$T/three.txt" -o "$T/r2.spool" > /dev/null 2> "$T/err.txt" || fail "spool after the range"
has "$T/err.txt" "3 pages spooled"
"$FERLJET" spool -d Pages "$T/three.txt" -P 1,3 -o "$T/r3.spool" > /dev/null 2> "$T/err.txt" || fail "spool -P 1,3"
has "$T/err.txt" "2 pages spooled"
"$FERLJET" spool -d Pages "$T/three.txt" --pages all -o "$T/r4.spool" > /dev/null 2> "$T/err.txt" || fail "--pages all"
has "$T/err.txt" "3 pages spooled"

# Exit status and message of each kind of mistake.
while IFS='|' read -r expected message args; do
  set +e
  eval "run $args" < /dev/null
  rc=$?
  set -e
  no_sanitizer_report "$T/err.txt"
  [ "$rc" = "$expected" ] || { cat "$T/err.txt" >&2; fail "exit $rc, not $expected: $args"; }
  has "$T/err.txt" "$message"
done <<'CASES'
2|is not a command of ferljet (did you mean 'print'?)|prnt x
2|is not a command of ferljet printer (did you mean 'remove'?)|printer remve Office
2|printer needs one of|printer
2|unknown option '-x'|print -x "$T/note.txt"
2|--transport is required|printer add New --model "DeskJet 970"
2|-o 'media=legal': media is one of|print "$T/note.txt" -o media=legal
2|the known ones are media=|print "$T/note.txt" -o page-size=a4
2|runs backwards|print "$T/note.txt" -P 3-2
2|printer set needs something to change|printer set Office
2|standard input (-) can be printed only once|print - -
1|no model named 'DeskJet 990' (did you mean|printer add New --model "DeskJet 990" --transport Preview --address "$T/new"
1|no transport named 'usb' (did you mean 'USB Port'?)|printer add New --model "DeskJet 970" --transport usb
1|Preview needs a folder|printer add New --model "DeskJet 970" --transport Preview
1|from 1 to 65535|printer add New --model "DeskJet 970" --transport "Network Port" --address host:99999
1|needs the device's absolute path|printer add New --model "DeskJet 970" --transport "USB Port" --address usb/lp0
1|exists already|printer add Office --model "DeskJet 970" --transport Preview --address "$T/x"
1|no printer named 'Ofice' (did you mean 'Office'?)|printer remove Ofice
1|no printer named 'Nobody'|print -d Nobody "$T/note.txt"
1|selects no page|print "$T/note.txt" -P 5-
CASES
[ ! -e "$XDG_CONFIG_HOME/ferljet/printers/New" ] || fail "a refused add left a printer"
# A file that is no spool file shows nothing as if it were one.
for i in 1 2 3 4 5 6; do printf 'root:x:0:0:root:/root:/bin/bash\n'; done > "$T/not.spool"
if run spool dump "$T/not.spool"; then fail "spool dump took a file that is not a spool file"; fi
[ ! -s "$T/out.txt" ] || { cat "$T/out.txt" >&2; fail "spool dump showed a damaged file's fields"; }
has "$T/err.txt" "damaged"
if PRINTER=Gone "$FERLJET" print "$T/note.txt" > "$T/out.txt" 2> "$T/err.txt"; then fail "\$PRINTER=Gone accepted"; fi
has "$T/err.txt" "\$PRINTER names the printer 'Gone', which does not exist"

# A file name that would forge lines is shown escaped.
name=$'evil\nferljet: Completed\x1b[2J.txt'
set +e
run print -d Office "$T/$name"
set -e
grep -qxF "ferljet: Completed" "$T/err.txt" && fail "a file name forged a line"
grep -qF 'evil\nferljet: Completed\x1B[2J.txt' "$T/err.txt" || { cat "$T/err.txt"; fail "name not escaped"; }

# Damaged attributes: a clear message, not a printer without a model.
cp "$XDG_CONFIG_HOME/ferljet/printers/Eng/attributes.txt" "$T/eng.attrs"
printf '"paper size" LONG many\n' >> "$XDG_CONFIG_HOME/ferljet/printers/Eng/attributes.txt"
if run printer show Eng; then fail "damaged attributes accepted"; fi
has "$T/err.txt" "are damaged"
cp "$T/eng.attrs" "$XDG_CONFIG_HOME/ferljet/printers/Eng/attributes.txt"

# remove takes the printer and, when it was the default, the default.
run printer remove Office
has "$T/out.txt" "it was the default printer"
[ ! -e "$XDG_CONFIG_HOME/ferljet/printers/Office" ] || fail "remove left the folder"
set +e
run printer default
rc=$?
set -e
[ "$rc" = 1 ] || fail "a removed default printer is still the default"
run print "$T/note.txt" && fail "printed without a printer"
has "$T/err.txt" "no default printer"
# The setup commands say the same, with the same status.
for setup in page-setup print-setup; do
  set +e
  run $setup
  rc=$?
  set -e
  [ "$rc" = 1 ] || { cat "$T/err.txt" >&2; fail "$setup without a printer: exit $rc"; }
  has "$T/err.txt" "no printer named and no default printer: name one (ferljet $setup PRINTER)"
done

# A German printer's jobs and service jobs speak German on every line: the
# command's, the driver's and the transport's (Preview, Print To File, a
# network printer on 127.0.0.1 that refuses the connection).
english_words='spooled|Completed|Cancelled|cannot |the job|written as| exists|refused|Tranport|done:|overwritten|printer'
german_only() {
  if grep -E "$english_words" "$1"; then fail "English in a German printer's lines ($(basename "$1"))"; fi
  no_sanitizer_report "$1"
}
free_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
printf 'ein Brief\n' > "$T/brief.txt"
printf 'schon da\n' > "$T/da.pcl"
run printer add DeVorschau --model "DeskJet 970" --transport Preview --address "$T/de-pages" --language german
run printer add DeDatei --model "DeskJet 970" --transport "Print To File" --address "$T/de-file.pcl" --language german
run printer add DeNetz --model "DeskJet 970" --transport "Network Port" --address "127.0.0.1:$free_port" --language german
mv "$T/da.pcl" "$T/de-file.pcl"
run print -d DeVorschau "$T/brief.txt" || { cat "$T/err.txt" >&2; fail "German preview print"; }
german_only "$T/err.txt"
has "$T/err.txt" "ferljet: 1 Seite vorbereitet"
has "$T/err.txt" "Preview: 1 Seite geschrieben als $T/de-pages/job-1-page-N.png"
has "$T/err.txt" "ferljet: Abgeschlossen"
run service DeVorschau test-page || { cat "$T/err.txt" >&2; fail "German test page"; }
german_only "$T/err.txt"
has "$T/err.txt" "ferljet: Fertig: Testseite"
# Without a terminal nobody could turn the pages: refused, in German too.
if setsid -w "$FERLJET" print -d DeVorschau "$T/brief.txt" --duplex manual > "$T/out.txt" 2> "$T/err.txt" < /dev/null; then
  fail "manual two-sided accepted without a terminal"
fi
german_only "$T/err.txt"
has "$T/err.txt" "beidseitiges Drucken von Hand braucht ein Terminal"
run service DeVorschau align-pattern && fail "a pattern page for a printer that aligns itself"
german_only "$T/err.txt"
has "$T/err.txt" "richtet seine Druckpatronen selbst aus"
run service DeVorschau align && fail "the wizard for a printer that aligns itself"
german_only "$T/err.txt"
run print -d DeDatei "$T/brief.txt" && fail "printed over an existing file"
german_only "$T/err.txt"
has "$T/err.txt" "ist schon vorhanden; die Datei wird nicht überschrieben"
has "$T/err.txt" "ferljet: der Auftrag wurde nicht gedruckt:"
for how in print service; do
  if [ "$how" = print ]; then run print -d DeNetz "$T/brief.txt" && fail "printed to a refusing printer"
  else run service DeNetz clean && fail "cleaned on a refusing printer"; fi
  german_only "$T/err.txt"
  has "$T/err.txt" "keine Verbindung zu 127.0.0.1:$free_port: Verbindung abgelehnt"
done

# Help and version.
"$FERLJET" > "$T/usage.txt" || fail "ferljet alone"
has "$T/usage.txt" "Exit status:"
"$FERLJET" help > "$T/help.txt" || fail "ferljet help"
cmp -s "$T/usage.txt" "$T/help.txt" || fail "ferljet and ferljet help differ"
"$FERLJET" help print > "$T/help.txt" || fail "ferljet help print"
has "$T/help.txt" "-P, --pages PAGES"
if grep -E "\{false\}|Excludes|TEXT:|INT:|okok|take_job|_spool" "$T/help.txt"; then fail "parser or driver words in the help"; fi
"$FERLJET" --version | grep -q "FerlJet for Linux" || fail "--version"
echo "printer_cli: ok"
