#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installed layout: the program in bin, the driver file and the windows
# library in a private folder (no unversioned library in the public one), the
# manual naming every subcommand, bash completion, icons; and an install that
# still prints after its prefix is moved.
#   install_layout.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$1
SOURCE=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_STATE_HOME=$T/state TMPDIR=$T/tmp
unset DISPLAY WAYLAND_DISPLAY PRINTER LPDEST
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$T/root cmake --install "$BUILD" --prefix /usr >"$T/install.log" 2>&1 || { cat "$T/install.log"; fail "install"; }
R=$T/root/usr
[ -x "$R/bin/ferljet" ] || fail "no bin/ferljet"
libdir=$(cd "$R" && find . -name libferljet.so -printf '%h\n' | sed 's#^\./##')
[ -n "$libdir" ] || fail "no libferljet.so installed"
[ "$(basename "$libdir")" = ferljet ] || fail "the driver file is in $libdir, not a private ferljet folder"
[ -f "$R/$libdir/libferljet-ui.so" ] || [ ! -f "$BUILD/libferljet-ui.so" ] || fail "no libferljet-ui.so beside the driver"
# The printer application is a module of its own: only `ferljet server`
# maps PAPPL and the libraries it brings.
[ -f "$R/$libdir/libferljet-server.so" ] || fail "no libferljet-server.so beside the driver"
if readelf -d "$R/bin/ferljet" | grep NEEDED | grep -E 'pappl|cups|gnutls' >/dev/null; then
  fail "bin/ferljet needs the printer application's libraries: $(readelf -d "$R/bin/ferljet" | grep NEEDED | grep -E 'pappl|cups|gnutls')"
fi
public=$(dirname "$libdir")
if ls "$R/$public"/*.so >/dev/null 2>&1; then fail "a library in the public folder: $(ls "$R/$public"/*.so)"; fi
[ -d "$R/$libdir/add-ons/Print/transport" ] || fail "no transport add-ons beside the driver"
readelf -d "$R/bin/ferljet" | grep -E 'RUNPATH|RPATH' | grep -F '$ORIGIN/../' >/dev/null || fail "bin/ferljet has no \$ORIGIN run path"

# The manual names every subcommand of the help.
man1=$R/share/man/man1/ferljet.1
[ -s "$man1" ] || fail "no ferljet(1)"
for sub in $("$BUILD/ferljet" --help 2>&1 | awk '/^(Subcommands|SUBCOMMANDS):/ {on=1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on=0}'); do
  grep -q "ferljet $sub" "$man1" || fail "ferljet(1) does not describe '$sub'"
done
if "$BUILD/ferljet" server --help >/dev/null 2>&1; then
  sed 's/\\-/-/g' "$R/share/man/man1/ferljet-server.1" | grep -- '--port' >/dev/null || fail "ferljet-server(1) does not describe --port"
  grep -q '^ExecStart=.*/ferljet server' "$R/lib/systemd/user/ferljet-server.service" || fail "no user unit for the printer application"
fi
[ -s "$R/share/bash-completion/completions/ferljet" ] || fail "no bash completion"
bash -n "$R/share/bash-completion/completions/ferljet" || fail "the completion does not parse"
# The completion offers subcommands, printer names (blanks and all) and models.
"$R/bin/ferljet" printer add "Front Desk" --model "DeskJet 970" --transport "Print To File" --address "$T/desk.pcl" >/dev/null 2>&1 ||
  fail "printer add for the completion"
complete_words() {
  R=$R bash -c 'source "$R/share/bash-completion/completions/ferljet"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ferljet; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
complete_words "$R/bin/ferljet" pr | grep -x print >/dev/null || fail "completion: no 'print' for 'pr'"
complete_words "$R/bin/ferljet" service "" | grep -xF 'Front\ Desk' >/dev/null || fail "completion: no printer name after 'service'"
complete_words "$R/bin/ferljet" printer add X --model "DeskJet 89" | grep -xF 'DeskJet\ 895' >/dev/null || fail "completion: no model names"
rm -rf "$XDG_CONFIG_HOME"
[ -s "$R/share/icons/hicolor/128x128/apps/ferljet.png" ] || fail "no icon"
[ -f "$R/share/doc/ferljet/COPYING" ] || fail "no COPYING"
for entry in "$R"/share/applications/*.desktop; do
  [ -e "$entry" ] || continue
  grep -q '^Exec=ferljet ' "$entry" || fail "$entry does not start ferljet"
done

# Move the whole prefix: it still finds its driver, add-ons and documents.
mv "$T/root/usr" "$T/moved"
M=$T/moved
"$M/bin/ferljet" printer add Moved --model "DeskJet 970" --transport "Print To File" --address "$T/out.pcl" >/dev/null 2>"$T/add.err" ||
  { cat "$T/add.err"; fail "printer add from the moved prefix"; }
printf 'moved prefix\n' > "$T/page.txt"
"$M/bin/ferljet" print Moved "$T/page.txt" >"$T/print.out" 2>"$T/print.err" ||
  { cat "$T/print.err"; fail "print from the moved prefix"; }
[ -s "$T/out.pcl" ] || fail "nothing printed from the moved prefix"
grep -qaF $'\e%-12345X' "$T/out.pcl" || fail "the output holds no PJL job"
# ... and the printer application's module: the server starts (on a free
# localhost port) and is stopped again by its pid.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
"$M/bin/ferljet" server --port "$port" >"$T/server.log" 2>&1 &
SERVER_PID=$!
trap 'kill -KILL "$SERVER_PID" 2>/dev/null || true; rm -rf "$T"' EXIT
started=no
for _ in $(seq 1 200); do
  kill -0 "$SERVER_PID" 2>/dev/null || break
  if grep -q "Starting system" "$T/server.log"; then started=yes; break; fi
  sleep 0.1
done
kill -TERM "$SERVER_PID" 2>/dev/null || true
for _ in $(seq 1 100); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
[ "$started" = yes ] || { cat "$T/server.log"; fail "ferljet server did not start from the moved prefix"; }
echo "install layout ok"
