#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# ferljet page-setup, print-setup and info without a display: the dialogs
# answer with the current settings, which become the printer's defaults or
# go to a file; damaged input and unknown printers stop cleanly with nothing
# written; info writes the About texts.
set -euo pipefail
FERLJET=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
no_sanitizer_report() {
  if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$1"; then fail "sanitizer report in $1"; fi
}
PRINTER=$XDG_CONFIG_HOME/ferljet/printers/Office

for cmd in "page-setup" "print-setup" "info"; do
  "$FERLJET" $cmd --help > "$T/help.txt" || fail "ferljet $cmd --help"
  grep -q "Usage" "$T/help.txt" || fail "ferljet $cmd --help prints no usage"
done

"$FERLJET" printer add Office --model "DeskJet 970" --transport "Print To File" \
  --address "$T/out.pcl" --paper a4 > /dev/null

"$FERLJET" page-setup Office > "$T/page.txt" 2> "$T/page.err" || fail "page-setup"
grep -q "taken as they are" "$T/page.err" || fail "page-setup does not say it answered without a window"
[ -s "$PRINTER/defaults.msg" ] || fail "page-setup saved no defaults"
no_sanitizer_report "$T/page.err"

"$FERLJET" print-setup Office -o "$T/job.msg" > /dev/null 2> "$T/job.err" || fail "print-setup -o"
[ -s "$T/job.msg" ] || fail "print-setup -o wrote nothing"
# The job settings start from the saved page settings, so they are larger.
[ "$(stat -c %s "$T/job.msg")" -gt "$(stat -c %s "$PRINTER/defaults.msg")" ] ||
  fail "the job settings do not carry the saved page settings"
"$FERLJET" print-setup Office -i "$T/job.msg" > /dev/null 2>> "$T/job.err" || fail "print-setup -i"
cmp -s "$T/job.msg" "$PRINTER/defaults.msg" || fail "print-setup -i did not keep its input's settings"
no_sanitizer_report "$T/job.err"

# Damaged input: a clear error, the saved defaults untouched.
cp "$PRINTER/defaults.msg" "$T/before.msg"
printf 'not a message' > "$T/bad.msg"
if "$FERLJET" print-setup Office -i "$T/bad.msg" 2> "$T/bad.err"; then fail "damaged input accepted"; fi
grep -q "not a settings file" "$T/bad.err" || fail "no clear message for damaged input"
cmp -s "$T/before.msg" "$PRINTER/defaults.msg" || fail "damaged input changed the defaults"
# A damaged defaults file is reported and not used.
printf 'junk' > "$PRINTER/defaults.msg"
"$FERLJET" page-setup Office -o "$T/fresh.msg" > /dev/null 2> "$T/junk.err" || fail "page-setup over damaged defaults"
grep -q "damaged" "$T/junk.err" || fail "damaged defaults not reported"

for name in Nobody ../x; do
  if "$FERLJET" page-setup "$name" 2> "$T/none.err"; then fail "page-setup for '$name' succeeded"; fi
  grep -q "ferljet:" "$T/none.err" || fail "no message for '$name'"
done

"$FERLJET" info > "$T/info.txt" 2> "$T/info.err" || fail "info"
head -n 1 "$T/info.txt" | grep -qxF "FerlJet version 2.5" || fail "info does not start with the version"
grep -qF "You can view the FerlJet documentation" "$T/info.txt" || fail "info lacks the documentation text"
no_sanitizer_report "$T/info.err"
echo "setup commands: ok"
