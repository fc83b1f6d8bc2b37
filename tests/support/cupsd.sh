# SPDX-License-Identifier: GPL-2.0-or-later
# A private cupsd for a test (source this file from bash). Everything it
# uses is in one temporary folder: its ServerRoot, spool, temporary, cache,
# state and log folders, a unix socket as its only Listen (no network port),
# and a ServerBin of links to the system's filters and backends plus any
# extra filters the test names. Its filters run as a non-root User (lp when
# the test runs as root: cupsd runs no filter as root). It is stopped by its
# pid.
#
#   cupsd_start DIR [--filter FILE]... [--setenv NAME VALUE]... [--data-dir DATA]
#       starts it in DIR (created; must not be in use), exports CUPS_SERVER,
#       with DATA as its DataDir when given (mime, banners, model, ...: the
#       system's /usr/share/cups otherwise),
#       and waits until it answers. Returns 1 with its log on stderr when it
#       does not start (the test decides whether that is a skip or a fault).
#   cupsd_stop          stops it by its pid (TERM, then KILL after 10 s).
#   cupsd_wait_job JOB [SECONDS]
#       waits until the job (e.g. dj970-3) is no longer pending or
#       processing; returns 1 with cupsd_report on stderr when it still is.
#   cupsd_job_completed JOB   true when cupsd logged the job as completed.
#   cupsd_report        the tail of cupsd's error_log and the queues' and
#                       jobs' states, on stderr (call it when a check fails).
CUPSD_DIR=
CUPSD_PID=
CUPSD_SYSBIN=${CUPSD_SYSBIN:-/usr/lib/cups}

cupsd_report() {
  [ -n "$CUPSD_DIR" ] || return 0
  {
    echo "--- cupsd error_log: errors, warnings and job lines (last 60) ---"
    if [ -f "$CUPSD_DIR/log/error_log" ]; then
      grep -a -E '^[EWCA] |\[Job [0-9]+\]' "$CUPSD_DIR/log/error_log" | tail -n 60 || true
    else
      echo "(no error_log)"
    fi
    if [ -s "$CUPSD_DIR/log/cupsd.out" ]; then
      echo "--- cupsd output ---"
      tail -n 20 "$CUPSD_DIR/log/cupsd.out"
    fi
    if [ -n "$CUPSD_PID" ] && kill -0 "$CUPSD_PID" 2> /dev/null; then
      echo "--- queues and jobs ---"
      timeout 10 lpstat -l -t 2>&1 || true
      echo "--- jobs of every state ---"
      timeout 10 lpstat -W all -o -l 2>&1 || true
    else
      echo "--- cupsd (pid ${CUPSD_PID:-none}) is not running ---"
    fi
  } >&2
}

cupsd_start() {
  local dir=$1
  shift
  local filters=() setenv=() datadir=
  while [ $# -gt 0 ]; do
    case $1 in
      --filter) filters+=("$2"); shift 2 ;;
      --setenv) setenv+=("SetEnv $2 $3"); shift 3 ;;
      --data-dir) datadir=$2; shift 2 ;;
      *) echo "cupsd_start: unknown argument $1" >&2; return 2 ;;
    esac
  done
  local cupsd
  cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
  if [ ! -x "$cupsd" ]; then
    echo "cupsd is not installed (Debian package cups)" >&2
    return 1
  fi
  local user group
  if [ "$(id -u)" = 0 ]; then
    user=lp
    if ! id lp > /dev/null 2>&1; then
      echo "there is no user lp to run cupsd's filters and backends" >&2
      return 1
    fi
    group=$(id -gn lp)
  else
    user=$(id -un)
    group=$(id -gn)
  fi
  # cupsd runs the filters as the User: each must be reachable by it (a
  # build inside a folder only root may enter, such as a mktemp -d folder,
  # is not).
  local f
  if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
    for f in ${filters[@]+"${filters[@]}"}; do
      setpriv --reuid="$user" --regid="$group" --clear-groups test -x "$f" && continue
      local closed= part
      local IFS=/
      for part in ${f#/}; do
        closed=${closed%/}/$part
        setpriv --reuid="$user" --regid="$group" --clear-groups test -x "$closed" || break
      done
      echo "cupsd's filters run as $user, who cannot reach $f ($closed is closed to other users)" >&2
      return 1
    done
  fi
  CUPSD_DIR=$dir
  mkdir -p "$dir"/{etc,spool/tmp,log,state,cache,bin/filter,bin/backend,bin/daemon,bin/driver,bin/monitor,bin/notifier}
  # The filters run as the User: it must reach the folder.
  chmod 755 "$dir"
  chmod 1777 "$dir/spool/tmp"
  local d
  for d in backend daemon driver monitor notifier filter; do
    [ -d "$CUPSD_SYSBIN/$d" ] || continue
    for f in "$CUPSD_SYSBIN/$d"/*; do [ -e "$f" ] && ln -s "$f" "$dir/bin/$d/"; done
  done
  for f in ${filters[@]+"${filters[@]}"}; do
    rm -f "$dir/bin/filter/$(basename "$f")"
    ln -s "$f" "$dir/bin/filter/"
  done
  {
    cat << EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
ServerKeychain $dir/etc/ssl
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
User $user
Group $group
SystemGroup root
LogFilePerm 0644
EOF
    [ -z "$datadir" ] || echo "DataDir $datadir"
    for f in ${setenv[@]+"${setenv[@]}"}; do echo "$f"; done
  } > "$dir/etc/cups-files.conf"
  cat > "$dir/etc/cupsd.conf" << EOF
LogLevel debug
MaxLogSize 0
Listen $dir/cups.sock
Printcap $dir/etc/printcap
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
JobKillDelay 20
MaxJobTime 0
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 &
  CUPSD_PID=$!
  export CUPS_SERVER=$dir/cups.sock
  local i
  for ((i = 0; i < 150; i++)); do
    if [ -S "$dir/cups.sock" ] && lpstat -r > /dev/null 2>&1; then return 0; fi
    if ! kill -0 "$CUPSD_PID" 2> /dev/null; then
      wait "$CUPSD_PID" 2> /dev/null || true
      echo "cupsd exited at start-up" >&2
      cupsd_report
      CUPSD_PID=
      return 1
    fi
    sleep 0.1
  done
  echo "cupsd did not answer on $dir/cups.sock within 15 s" >&2
  cupsd_report
  cupsd_stop
  return 1
}

cupsd_stop() {
  [ -n "$CUPSD_PID" ] || return 0
  kill "$CUPSD_PID" 2> /dev/null || true
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$CUPSD_PID" 2> /dev/null || break
    sleep 0.1
  done
  kill -9 "$CUPSD_PID" 2> /dev/null || true
  wait "$CUPSD_PID" 2> /dev/null || true
  CUPSD_PID=
}

cupsd_wait_job() {
  local job=$1 seconds=${2:-120}
  local queue=${job%-*} i
  local listed
  for ((i = 0; i < seconds * 10; i++)); do
    # A busy cupsd that does not answer says nothing about the job.
    if listed=$(lpstat -o "$queue" 2> /dev/null); then
      grep -q "^$job " <<< "$listed" || return 0
    fi
    sleep 0.1
  done
  echo "job $job did not end within $seconds s" >&2
  cupsd_report
  return 1
}

cupsd_job_completed() {
  grep -q "\[Job ${1##*-}\] Job completed\." "$CUPSD_DIR/log/error_log"
}
