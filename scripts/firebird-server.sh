#!/usr/bin/env bash
# The local Firebird server on loopback (127.0.0.1:3050), for the run command and
# the tests. There is no service manager here, so the server runs by hand as the
# firebird user.
#   scripts/firebird-server.sh start     start it (or reuse one already listening)
#   scripts/firebird-server.sh stop      stop the server this script started
#   scripts/firebird-server.sh status    exit 0 when something listens on the port
#   scripts/firebird-server.sh acquire ID / release ID
#       shared use by several test runs at once: acquire starts the server when
#       none listens and records the user ID (a live process id); release drops
#       it and stops the server when the last user leaves and a test run had
#       started it. A server that was running before is never stopped.
# The SYSDBA password is KOLMIRA_SYSDBA_PASSWORD (scripts/env.sh); start makes
# the server's security database agree with it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"

host=127.0.0.1
port=3050
rundir=/run/firebird3.0
lockdir=/tmp/firebird
pidfile="$rundir/kolmira-server.pid"
logfile="$rundir/kolmira-server.log"
usersdir="$rundir/kolmira-users"
testmark="$rundir/kolmira-started-for-tests"
security_db=/var/lib/firebird/3.0/system/security3.fdb
password_file=/etc/firebird/3.0/SYSDBA.password

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The server and the tools below must use the system's Firebird configuration,
# not a private root that a test environment may have set for the embedded
# engine.
fbenv=(env -u FIREBIRD -u FIREBIRD_LOCK -u FIREBIRD_TMP -u ISC_USER -u ISC_PASSWORD)

listening() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

wait_until() { # wait_until <tries of 0.1 s> <command...>
  local tries=$1; shift
  while [ "$tries" -gt 0 ]; do
    if "$@"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

not_listening() { ! listening; }

password_works() {
  # The service manager checks the login without any database.
  "${fbenv[@]}" fbsvcmgr "$host/$port:service_mgr" -user SYSDBA -password "$KOLMIRA_SYSDBA_PASSWORD" \
    info_server_version >/dev/null 2>&1
}

server_pid() {
  local pid
  [ -r "$pidfile" ] || return 1
  pid="$(cat "$pidfile")"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

# Sets the SYSDBA password in the security database, through the embedded
# engine (the server must be down: it holds the file exclusively).
set_password_offline() {
  local sql
  sql="alter user SYSDBA password '${KOLMIRA_SYSDBA_PASSWORD//\'/\'\'}';"
  printf '%s\ncommit;\nquit;\n' "$sql" | $SUDO "${fbenv[@]}" FIREBIRD_LOCK="$lockdir" \
    setpriv --reuid=firebird --regid=firebird --init-groups \
    isql-fb -q -user SYSDBA "$security_db" >/dev/null
  if [ -f "$password_file" ]; then
    $SUDO sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"${KOLMIRA_SYSDBA_PASSWORD//\//\\/}\"/" "$password_file"
  fi
}

launch() {
  $SUDO install -d -o firebird -g firebird -m 0770 "$rundir" "$lockdir"
  # The package's firebird.conf binds to loopback only; no -p here, which would
  # bind every interface.
  # Its own session, so an interrupt of the calling terminal does not reach it.
  $SUDO "${fbenv[@]}" setsid setpriv --reuid=firebird --regid=firebird --init-groups \
    /usr/sbin/firebird </dev/null >"$logfile" 2>&1 &
  echo $! | $SUDO tee "$pidfile" >/dev/null
  if ! wait_until 100 listening; then
    echo "firebird-server: the server did not start listening on $host:$port (log: $logfile)" >&2
    return 1
  fi
}

terminate() {
  local pid
  pid="$(server_pid)" || { $SUDO rm -f "$pidfile"; return 0; }
  $SUDO kill -TERM "$pid"
  if ! wait_until 200 not_listening; then
    echo "firebird-server: the server (pid $pid) did not stop" >&2
    return 1
  fi
  wait_until 50 eval "! kill -0 $pid 2>/dev/null" || true
  $SUDO rm -f "$pidfile"
}

start() {
  if listening; then
    if ! password_works; then
      echo "firebird-server: a server already listens on $host:$port but refuses SYSDBA with" \
           "KOLMIRA_SYSDBA_PASSWORD" >&2
      return 1
    fi
    return 0
  fi
  launch
  if ! password_works; then
    # The package was set up earlier with another password: align it.
    terminate
    set_password_offline
    launch
    if ! password_works; then
      echo "firebird-server: the server refuses SYSDBA with KOLMIRA_SYSDBA_PASSWORD" >&2
      return 1
    fi
  fi
}

stop() {
  if ! server_pid >/dev/null; then
    if listening; then
      echo "firebird-server: the server listening on $host:$port was not started by this script; left running" >&2
    fi
    $SUDO rm -f "$pidfile"
    return 0
  fi
  terminate
  $SUDO rm -f "$testmark"
}

with_lock() {
  $SUDO install -d -o firebird -g firebird -m 0770 "$rundir"
  exec 9>>"$rundir/kolmira-server.lock"
  flock 9
  "$@"
  local status=$?
  flock -u 9
  return $status
}

prune_users() {
  local f
  for f in "$usersdir"/*; do
    [ -e "$f" ] || continue
    kill -0 "$(basename "$f")" 2>/dev/null || $SUDO rm -f "$f"
  done
}

acquire() {
  local id=$1
  $SUDO mkdir -p "$usersdir"
  prune_users
  if ! listening; then
    start
    $SUDO touch "$testmark"
  else
    start
  fi
  $SUDO touch "$usersdir/$id"
}

release() {
  local id=$1
  $SUDO rm -f "$usersdir/$id"
  prune_users
  if [ -z "$(ls -A "$usersdir" 2>/dev/null)" ] && [ -e "$testmark" ]; then
    stop
  fi
}

case "${1:-}" in
  start)  with_lock start ;;
  stop)   with_lock stop ;;
  status)
    if listening; then echo "running on $host:$port"; exit 0; fi
    echo "not running"; exit 3 ;;
  acquire) [ -n "${2:-}" ] || { echo "usage: $0 acquire ID" >&2; exit 2; }; with_lock acquire "$2" ;;
  release) [ -n "${2:-}" ] || { echo "usage: $0 release ID" >&2; exit 2; }; with_lock release "$2" ;;
  *) echo "usage: $0 start|stop|status|acquire ID|release ID" >&2; exit 2 ;;
esac
