#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install places the CUPS filters in <prefix>/lib/cups/filter and a
# PPD per model in <prefix>/share/ppd/ferljet, and the installed filters
# run: they find the driver file and its transports from there.
#   cups_install.sh BUILD_DIR
set -euo pipefail
BUILD=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export TMPDIR=$T
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$T/root cmake --install "$BUILD" --prefix /usr >"$T/install.log" 2>&1 || { cat "$T/install.log"; fail "install"; }
R=$T/root/usr
for f in rastertoferljet commandtoferljet; do
  [ -x "$R/lib/cups/filter/$f" ] || fail "no lib/cups/filter/$f"
  # CUPS runs no filter that others may change.
  [ "$(stat -c %a "$R/lib/cups/filter/$f")" = 755 ] || fail "$f is not mode 755"
done
n=$(find "$R/share/ppd/ferljet" -name '*.ppd' | wc -l)
[ "$n" = 45 ] || fail "$n PPD files installed, not 45"
PPD=$R/share/ppd/ferljet/hp-deskjet-970.ppd
[ -f "$PPD" ] || fail "no hp-deskjet-970.ppd"
export PPD

# The installed raster filter starts (its driver file is found) and refuses
# what is not raster; the command filter reaches the driver's transports.
"$R/lib/cups/filter/rastertoferljet" 1 user title 1 "" /dev/null >"$T/r.out" 2>"$T/r.err" && fail "no raster accepted"
grep -q "^ERROR: the input is not CUPS raster data" "$T/r.err" || { cat "$T/r.err"; fail "installed rastertoferljet"; }
printf '#CUPS-COMMAND\nClean\n' >"$T/clean.cmd"
"$R/lib/cups/filter/commandtoferljet" 1 user title 1 "" "$T/clean.cmd" >"$T/clean.pcl" 2>"$T/c.err" ||
  { cat "$T/c.err"; fail "installed commandtoferljet"; }
[ -s "$T/clean.pcl" ] || fail "the installed command filter sent nothing"
grep -qaF $'\e%-12345X' "$T/clean.pcl" || fail "the cleaning job holds no PJL"
echo "CUPS install ok"
