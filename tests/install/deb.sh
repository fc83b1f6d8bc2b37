#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package (scripts/deb: dpkg-buildpackage, then lintian
# with no errors allowed) and checks what it holds: unpacked anywhere, its
# program prints.
#   deb.sh SOURCE_DIR
set -euo pipefail
SOURCE=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Unoptimised: the test checks the packaging, not the code, and a 2-core
# machine builds it in half the time.
# It runs beside the other tests, so it takes a quarter of the cores.
jobs=$(( $(nproc) / 4 ))
[ "$jobs" -ge 1 ] || jobs=1
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} noopt parallel=$jobs" "$SOURCE/scripts/deb" >"$T/deb.log" 2>&1 || { tail -50 "$T/deb.log"; fail "scripts/deb"; }
deb=$(sed -n 's/^deb: \(.*\.deb\)$/\1/p' "$T/deb.log")
[ -f "$deb" ] || fail "no package built"
dpkg-deb -f "$deb" Depends | grep libc6 >/dev/null || fail "the package depends on no shared libraries: \${shlibs:Depends} missing"
dpkg-deb -c "$deb" >"$T/contents"
grep -q '/usr/share/man/man1/ferljet.1.gz' "$T/contents" || fail "no manual in the package"
grep -q '/usr/share/bash-completion/completions/ferljet' "$T/contents" || fail "no completion in the package"
grep -q '/usr/share/applications/ferljet-maintenance.desktop' "$T/contents" || fail "no desktop entry in the package"
grep -q '/usr/lib/cups/filter/rastertoferljet' "$T/contents" || fail "no CUPS filter in the package"
grep -q '/usr/share/ppd/ferljet/hp-deskjet-970.ppd' "$T/contents" || fail "no PPD files in the package"
if grep -E '/usr/lib/([^/]+/)?lib[^/]*\.so$' "$T/contents"; then fail "an unversioned library in the public folder"; fi
dpkg-deb -x "$deb" "$T/root"
export XDG_CONFIG_HOME=$T/config TMPDIR=$T
unset DISPLAY WAYLAND_DISPLAY PRINTER LPDEST
"$T/root/usr/bin/ferljet" printer add P --model "DeskJet 970" --transport "Print To File" --address "$T/out.pcl" >/dev/null
printf 'from the package\n' >"$T/page.txt"
"$T/root/usr/bin/ferljet" print P "$T/page.txt" >/dev/null 2>"$T/print.err" || { cat "$T/print.err"; fail "the packaged program does not print"; }
grep -qaF $'\e%-12345X' "$T/out.pcl" || fail "the packaged program printed no PJL job"
echo "package ok: $deb"
