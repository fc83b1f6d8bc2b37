#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The web interface in headless Chromium: the printer list, a printer's
# page, its maintenance page and the test page action, which must make the
# test page arrive in the printer's "Print To File" folder. With
# FERLJET_SCREENSHOT_DIR set the pages are saved there as PNGs.
FERLJET=$1
source "$(dirname "$0")/server_lib.sh"
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || fail "chromium is not installed (Debian package chromium)"

add_printer DJ970 "$T/out"
READY_PRINTER=DJ970
start_server
mkdir -p "$T/profile" "$T/web"
mkfifo "$T/steps"
python3 "$HERE/web_check.py" "$CHROMIUM" "http://localhost:$PORT" DJ970 "$T/profile" "$T/web" \
  "${FERLJET_SCREENSHOT_DIR:-}" < "$T/steps" > "$T/web.out" 2>&1 &
browser=$!
exec 3> "$T/steps"
for _ in $(seq 1 600); do grep -q '^added' "$T/web.out" && break; kill -0 "$browser" 2> /dev/null || break; sleep 0.1; done
grep -q '^added' "$T/web.out" || { cat "$T/web.out" >&2; fail "the web pages (before adding a printer)"; }
# The printer added in the browser is in the printers folder, as the
# command line would have made it.
"$FERLJET" printer list > "$T/list.txt"
grep -q "^Web	DeskJet 890	Print To File	$T/web/" "$T/list.txt" || { cat "$T/list.txt" >&2; fail "the printer added in the browser is not in the printers folder"; }
echo >&3
exec 3>&-
wait "$browser" || { cat "$T/web.out" >&2; fail "the web pages"; }
grep -q '^deleted' "$T/web.out" || fail "the printer was not deleted"
"$FERLJET" printer list > "$T/list.txt"
if grep -q "^Web	" "$T/list.txt"; then fail "the printer deleted in the browser is still in the printers folder"; fi
pcl=$(ls "$T"/out/*.pcl 2> /dev/null || true)
[ "$(echo "$pcl" | wc -w)" = 1 ] || fail "the test page did not arrive (found: $pcl)"
[ "$(pages_of "$pcl")" = 1 ] || fail "the test page does not decode to one page"
no_sanitizer_report "$T/server.log"
echo "server web: all checks passed"
