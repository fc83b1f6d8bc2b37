#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's CUPS set-up as a user follows it, on an install to /usr, with
# nothing outside the temporary folder changed. As root, a DESTDIR install is
# shown at /usr/lib/cups/filter and /usr/share/ppd (beside the system's own
# files there) in a private mount namespace, and the queue is taken by the
# name lpinfo -m gives there (lsb/usr/ferljet/hp-deskjet-970.ppd). Where no
# mount namespace can be had (not root: a user namespace would show the
# system's files as nobody's, and the installed filters rightly refuse to
# load add-ons from folders that seem to belong to another user), the same
# install is shown to the cupsd through a data folder of its own, whose model
# folder holds the installed PPD folder (ferljet/hp-deskjet-970.ppd), and its
# filter folder holds the installed filters. Either way the cupsd lists the
# 45 FerlJet PPDs, takes the queue with lpadmin -m, advertises the printer
# commands and the qualities, prints the sample PDF and runs Clean Print
# Heads through the installed filters.
#   cups_installed_queue.sh BUILD_DIR SOURCE_DIR TOOL
set -euo pipefail
BUILD=$1
SOURCE=$2
TOOL=$3

if [ -z "${FERLJET_PRIVATE_MOUNTS:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare > /dev/null &&
  unshare -m --propagation private true 2> /dev/null; then
  FERLJET_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi

source "$SOURCE/tests/support/cupsd.sh"
fail() { echo "FAIL: $*" >&2; cupsd_report; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
for tool in lpinfo lpadmin lp lpstat; do command -v "$tool" > /dev/null || skip "$tool is not installed (cups-client)"; done
command -v ipptool > /dev/null || skip "ipptool is not installed (cups-ipp-utils)"
T=$(mktemp -d)
chmod 755 "$T"
MOUNTS=()
cleanup() {
  cupsd_stop
  local m
  for ((m = ${#MOUNTS[@]} - 1; m >= 0; m--)); do umount "${MOUNTS[m]}" 2> /dev/null || true; done
  rm -rf "$T"
}
trap cleanup EXIT

DESTDIR=$T/root cmake --install "$BUILD" --prefix /usr > "$T/install.log" 2>&1 || { cat "$T/install.log"; fail "install"; }
INSTALLED_FILTERS=$T/root/usr/lib/cups/filter
INSTALLED_PPDS=$T/root/usr/share/ppd/ferljet
[ -x "$INSTALLED_FILTERS/rastertoferljet" ] && [ -x "$INSTALLED_FILTERS/commandtoferljet" ] ||
  fail "the install has no filters in /usr/lib/cups/filter"
CUPSD_ARGS=(--setenv LSAN_OPTIONS "suppressions=$SOURCE/src/app/tests/lsan.supp")
if [ -n "${FERLJET_PRIVATE_MOUNTS:-}" ] && [ -d /usr/share/ppd ]; then
  # /usr/lib/cups/filter and /usr/share/ppd as they would be after the
  # install: the system's entries and the installed ones.
  show_installed() {  # SYSTEM_DIR INSTALLED_DIR NAME
    mkdir -p "$T/system/$3" "$T/merged/$3"
    mount --bind "$1" "$T/system/$3"
    MOUNTS+=("$T/system/$3")
    local f
    for f in "$T/system/$3"/* "$2"/*; do [ -e "$f" ] && ln -sfn "$f" "$T/merged/$3/"; done
    mount --bind "$T/merged/$3" "$1"
    MOUNTS+=("$1")
  }
  show_installed /usr/lib/cups/filter "$INSTALLED_FILTERS" filter
  show_installed /usr/share/ppd "$T/root/usr/share/ppd" ppd
  PPD_FOLDER=lsb/usr/ferljet
else
  echo "no private mount namespace with a /usr/share/ppd (not root, or unshare -m refused):" \
    "the installed PPDs are shown through cupsd's data folder" >&2
  DATA=$T/data
  mkdir -p "$DATA/model"
  for f in /usr/share/cups/*; do [ "$(basename "$f")" = model ] || ln -s "$f" "$DATA/"; done
  for f in /usr/share/cups/model/*; do [ -e "$f" ] && ln -s "$f" "$DATA/model/"; done
  ln -s "$INSTALLED_PPDS" "$DATA/model/ferljet"
  CUPSD_ARGS+=(--data-dir "$DATA" --filter "$INSTALLED_FILTERS/rastertoferljet" --filter "$INSTALLED_FILTERS/commandtoferljet")
  PPD_FOLDER=ferljet
fi

mkdir -p "$T/out"
chmod 777 "$T/out"
cupsd_start "$T/cupsd" "${CUPSD_ARGS[@]}" || skip "cupsd could not be started"

n=$(lpinfo -m | grep -c "^$PPD_FOLDER/[a-z0-9-]*\\.ppd .*, FerlJet\$" || true)
[ "$n" = 45 ] || fail "lpinfo -m lists $n FerlJet PPDs, not 45"
OUT=$T/out/dj970.pcl
lpadmin -p dj970 -E -v "file://$OUT" -m "$PPD_FOLDER/hp-deskjet-970.ppd" 2> "$T/lpadmin.err" ||
  { cat "$T/lpadmin.err" >&2; fail "lpadmin -m $PPD_FOLDER/hp-deskjet-970.ppd"; }
SOCKET_URI="ipp://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$CUPS_SERVER")"
ipptool -tv "$SOCKET_URI/printers/dj970" /usr/share/cups/ipptool/get-printer-attributes.test > "$T/attrs" 2>&1 ||
  { cat "$T/attrs" >&2; fail "get-printer-attributes"; }
grep -q "printer-make-and-model (textWithoutLanguage) = HP DeskJet 970, FerlJet$" "$T/attrs" || fail "make and model: $(grep make-and-model "$T/attrs")"
grep -q "printer-commands (1setOf keyword) = Clean,PrintSelfTestPage,AutoAlign$" "$T/attrs" || fail "printer commands: $(grep printer-commands "$T/attrs")"
grep -q "print-quality-supported (1setOf enum) = draft,normal,high$" "$T/attrs" || fail "qualities: $(grep print-quality-supported "$T/attrs")"

print_job() {  # COPY FILE...
  local copy=$1 reply job
  shift
  rm -f "$OUT"
  reply=$(lp -d dj970 "$@" < /dev/null) || fail "lp $*"
  job=$(sed -n 's/^request id is \(dj970-[0-9]*\).*/\1/p' <<< "$reply")
  cupsd_wait_job "$job" || fail "$job ($*) did not end"
  cupsd_job_completed "$job" || fail "$job ($*) did not complete"
  cp "$OUT" "$copy"
}
print_job "$T/sample.pcl" "$SOURCE/examples/sample.pdf"
GOT=$("$TOOL" pages "$T/sample.pcl") || fail "the sample's PCL does not decode"
[ "$(grep -c '^page ' <<< "$GOT")" = 4 ] || fail "sample: not 4 pages: $GOT"
grep -q "^quality=normal components=4" <<< "$GOT" || fail "sample not at Better in colour: $GOT"

printf '#CUPS-COMMAND\nClean\n' > "$T/clean.cmd"
print_job "$T/clean.pcl" "$T/clean.cmd"
PPD=$INSTALLED_PPDS/hp-deskjet-970.ppd "$INSTALLED_FILTERS/commandtoferljet" 1 u t 1 "" \
  "$T/clean.cmd" > "$T/clean-ref.pcl" 2> /dev/null || fail "the installed commandtoferljet"
cmp -s "$T/clean.pcl" "$T/clean-ref.pcl" || fail "the queue's Clean is not the cleaning job"

if grep -E "AddressSanitizer|LeakSanitizer|runtime error:" "$T/cupsd/log/error_log"; then fail "sanitizer report"; fi
echo "installed queue: 45 PPDs listed, queue from $PPD_FOLDER/hp-deskjet-970.ppd, sample and Clean as expected"
