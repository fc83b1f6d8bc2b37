#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The commands that open windows, without a display and with a display but
# no window library (a copy of the program and driver file without it):
# printer add without --model, service align, print --dialog stop cleanly
# with nothing left behind; print and spool start from the printer's saved
# defaults and only the options given change them.
set -euo pipefail
FERLJET=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data TMPDIR=$T/tmp
mkdir -p "$TMPDIR"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}
PRINTERS=$XDG_CONFIG_HOME/ferljet/printers

# The program and its driver file without the window library beside them.
mkdir "$T/bin"
cp "$FERLJET" "$(dirname "$FERLJET")/libferljet.so" "$T/bin/"
# An installed copy finds its transports beside the driver file, never in
# the build tree it came from.
ln -s "$(cd "$(dirname "$FERLJET")" && pwd)/add-ons" "$T/bin/add-ons"
with_display() { DISPLAY=:97 QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH=$T/bin timeout 120 "$T/bin/ferljet" "$@"; }
without_display() { timeout 120 "$FERLJET" "$@"; }

# refused RUNNER EXPECTED-TEXT ARGS...: non-zero exit, the text on stderr.
refused() {
  local runner=$1 expect=$2
  shift 2
  if "$runner" "$@" > "$T/out.txt" 2> "$T/err.txt"; then fail "accepted ($runner): $*"; fi
  no_sanitizer_report "$T/err.txt"
  grep -qF -- "$expect" "$T/err.txt" || { cat "$T/err.txt" >&2; fail "no '$expect' ($runner): $*"; }
}

# --- printer add without --model: the add printer window or a clean stop ---
refused without_display "give the model with --model" printer add Desk --transport "Print To File"
[ ! -e "$PRINTERS/Desk" ] || fail "a printer was made without a display"
refused with_display "give it with --model instead" printer add Desk --transport "Print To File" \
  --address "$T/desk.pcl"
refused with_display "was not added" printer add Desk --transport "Print To File" --address "$T/desk.pcl"
[ -z "$(ls -A "$PRINTERS")" ] || fail "a cancelled add printer left '$(ls -A "$PRINTERS")'"
refused without_display "--transport is required" printer add Desk
"$FERLJET" printer add Wide --model "DeskJet 890" --transport "Print To File" --address "$T/wide.pcl" > /dev/null
"$FERLJET" printer add Auto --model "DeskJet 970" --transport "Print To File" --address "$T/auto.pcl" > /dev/null
# An existing printer is never opened for a new model.
refused with_display "exists already" printer add Wide --transport "Print To File"
[ "$(ls -A "$PRINTERS" | tr '\n' ' ')" = "Auto Wide " ] || fail "printers: $(ls -A "$PRINTERS")"

# --- service align: the wizard for models that have one ---
"$FERLJET" service --help > "$T/help.txt"
grep -q "align (the manual" "$T/help.txt" || fail "service --help does not offer align"
for runner in without_display with_display; do
  refused $runner "aligns its print cartridges automatically (use: ferljet service Auto align-auto)" \
    service Auto align
  refused $runner "the alignment wizard needs a display" service Wide align
done
refused without_display "align-pattern" service Wide align
# The alignment and the pattern page are the same printer operation: each is
# taken only on the printers where it does what its name says.
refused without_display "aligns its print cartridges automatically" service Auto align-pattern
refused without_display "does not align itself; align it with the wizard, ferljet service Wide align" \
  service Wide align-auto
refused without_display "no printer named 'Nobody'" service Nobody align
[ ! -e "$T/wide.pcl" ] && [ ! -e "$T/auto.pcl" ] || fail "align without a wizard sent data"

# --- print and spool: saved defaults, the options given over them ---
printf 'one\n\ftwo\n\fthree\n' > "$T/notes.txt"
"$FERLJET" spool Wide "$T/notes.txt" --paper a4 --landscape --quality gray --reverse --copies 3 \
  -o "$T/chosen.spool" > /dev/null 2>&1
# The spool file's settings message (after its 28-byte header) becomes the
# saved defaults, as the dialogs would have saved them.
tail -c +29 "$T/chosen.spool" > "$PRINTERS/Wide/defaults.msg"

# settings CASE ARGS...: spools with ARGS and checks the expected fields.
settings() {
  local expected=$1
  shift
  "$FERLJET" spool Wide "$T/notes.txt" "$@" -o "$T/s.spool" > /dev/null 2> "$T/s.err" ||
    { cat "$T/s.err" >&2; fail "spool $*"; }
  no_sanitizer_report "$T/s.err"
  "$FERLJET" spool dump "$T/s.spool" > "$T/dump.txt"
  for field in $expected; do
    grep -qxF "${field//=/ LONG }" "$T/dump.txt" || { cat "$T/dump.txt" >&2; fail "no ${field} for: spool $*"; }
  done
}
settings "orientation=2 paper_size_type=26 quality=2 reverseOrderEnabled=1 copies=3 first_page=0"
settings "orientation=1 paper_size_type=26 quality=-1 reverseOrderEnabled=1 copies=2" \
  --portrait --quality faster --copies 2
settings "orientation=2 paper_size_type=2 quality=2 reverseOrderEnabled=0 copies=3 duplexEngaged=0" \
  --paper letter --in-order --duplex off
settings "orientation=2 paper_size_type=26 copies=3 first_page=2 last_page=3" --pages 2-3
# A damaged defaults file is reported and the dialogs' defaults are used.
cp "$PRINTERS/Wide/defaults.msg" "$T/defaults.keep"
printf 'junk' > "$PRINTERS/Wide/defaults.msg"
settings "orientation=1 paper_size_type=2 quality=0 reverseOrderEnabled=0 copies=1"
grep -q "damaged" "$T/s.err" || fail "damaged defaults not reported"
cp "$T/defaults.keep" "$PRINTERS/Wide/defaults.msg"

# print takes the saved defaults too, and prints without windows when
# there are none to show.
with_display print Wide "$T/notes.txt" > /dev/null 2> "$T/print.err" < /dev/null ||
  { cat "$T/print.err" >&2; fail "print with a display but no window library"; }
grep -qxF "ferljet: Completed" "$T/print.err" || { cat "$T/print.err" >&2; fail "not completed"; }
[ -s "$T/wide.pcl" ] || fail "nothing printed"
rm -f "$T/wide.pcl"

# A display that does not answer (a stale DISPLAY, a compositor that is
# gone) is no display: the job prints with the terminal presenters, with the
# window library there and the toolkit left to choose its platform. The X
# display is one no server on this machine has taken.
dead=77
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
for display in DISPLAY=:$dead WAYLAND_DISPLAY=ferljet-no-such-wayland; do
  env -u QT_QPA_PLATFORM "$display" timeout 120 "$FERLJET" print Wide "$T/notes.txt" > /dev/null 2> "$T/print.err" \
    < /dev/null || { cat "$T/print.err" >&2; fail "print with $display"; }
  no_sanitizer_report "$T/print.err"
  grep -qxF "ferljet: Completed" "$T/print.err" || { cat "$T/print.err" >&2; fail "not completed with $display"; }
  grep -qF "the display cannot be reached" "$T/print.err" || { cat "$T/print.err" >&2; fail "no word of $display"; }
  [ -s "$T/wide.pcl" ] || fail "nothing printed with $display"
  rm -f "$T/wide.pcl"
done

# --dialog needs a window; the refusal prints and leaves nothing.
refused without_display "the print dialog needs a display" print Wide "$T/notes.txt" --dialog
refused with_display "the print dialog needs a display" print Wide "$T/notes.txt" --dialog
refused without_display "excludes" print Wide "$T/notes.txt" --dialog --console
[ ! -e "$T/wide.pcl" ] || fail "a refused print dialog printed"
[ -z "$(ls -A "$TMPDIR")" ] || fail "spool file left in TMPDIR: $(ls -A "$TMPDIR")"
echo "windows_cli: ok"
