#!/usr/bin/env bash
# The machine's Firebird server on loopback (port 3050), for the run command.
# Root only: run it through sudo. There is no service manager here, so the
# server runs by hand as the firebird user.
#   scripts/firebird-server.sh start    start it, or use the one already running
#   scripts/firebird-server.sh stop     stop the server this script started;
#       one that has not ended KOLMIRA_FB_STOP_WAIT seconds (20) after TERM
#       is killed and its lock files removed
#   scripts/firebird-server.sh status   exit 0 when it runs and may be used
#
# The administrator's password is the one the package keeps in
# /etc/firebird/3.0/SYSDBA.password (root only); it is read, never changed.
# Only when the package left no administrator password at all (its set-up
# could not start the server, as in a container) does start give the
# administrator a random one and write it to that file, the way the package
# does. A server answering on the port is used only when it is the Firebird
# server, run by the firebird user, listening on loopback alone, and it takes
# the password of the file.
#
# The script's own lock, pid and log files are in /run/kolmira (root's alone),
# and so is the server's lock folder, firebird-lock (the firebird user's alone);
# a pid is signalled only when it is the Firebird server of the firebird user.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"

host=127.0.0.1
port=3050
server_binary=/usr/sbin/firebird
security_db=/var/lib/firebird/3.0/system/security3.fdb
pidfile="$KOLMIRA_STATE_DIR/firebird-server.pid"
logfile="$KOLMIRA_STATE_DIR/firebird-server.log"
lockfile="$KOLMIRA_STATE_DIR/firebird-server.lock"
lock_dir="$KOLMIRA_STATE_DIR/firebird-lock"   # the server's own (see prepare_lock_folder)
lock_id="$KOLMIRA_STATE_DIR/firebird-lock.id"

say() { echo "firebird-server: $*" >&2; }

# The system's configuration for the server and the tools, nothing of a
# caller's private root and no password from the caller's environment.
system_env=(env -u FIREBIRD -u FIREBIRD_LOCK -u FIREBIRD_TMP -u ISC_USER -u ISC_PASSWORD)
as_firebird=(setpriv --reuid=firebird --regid=firebird --init-groups)

firebird_uid() { id -u firebird; }

# The process is the Firebird server binary, run by the firebird user.
is_server() {
  local pid=$1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$server_binary" ] || return 1
  [ "$(stat -c %u "/proc/$pid" 2>/dev/null)" = "$(firebird_uid)" ]
}

# 0: the port's listeners are the Firebird server on loopback only;
# 1: nothing listens; 2: something that must not be relied on listens.
check_listener() {
  local lines line addr pids pid
  lines="$(ss -Hltnp "sport = :$port")"
  [ -n "$lines" ] || return 1
  while IFS= read -r line; do
    addr="$(awk '{ print $4 }' <<<"$line")"
    case "$addr" in
      "127.0.0.1:$port" | "[::1]:$port" | "[::ffff:127.0.0.1]:$port") ;;
      *) say "port $port is open on $addr, not on loopback alone; the server is not used"; return 2 ;;
    esac
    pids="$(grep -o 'pid=[0-9]*' <<<"$line" | cut -d= -f2)"
    if [ -z "$pids" ]; then
      say "cannot tell which program listens on $addr"; return 2
    fi
    for pid in $pids; do
      if ! is_server "$pid"; then
        say "port $port is held by process $pid, which is not the Firebird server of the firebird user"
        return 2
      fi
    done
  done <<<"$lines"
  return 0
}

# The administrator as the package's file names it: sets admin_user and
# admin_password; returns 1 when the file has no password.
read_admin() {
  admin_user="$(kolmira_read_secret_file "$KOLMIRA_FB_ADMIN_FILE" ISC_USER)" || return 1
  admin_password="$(kolmira_read_secret_file "$KOLMIRA_FB_ADMIN_FILE" ISC_PASSWORD)" || return 1
  admin_user="${admin_user:-SYSDBA}"
  [ -n "$admin_password" ]
}

admin_login_works() {
  "${system_env[@]}" ISC_USER="$admin_user" ISC_PASSWORD="$admin_password" \
    fbsvcmgr "$host/$port:service_mgr" info_server_version >/dev/null 2>&1
}

# Runs isql as the firebird user on the security database through the
# embedded engine (the server must be down) with the server's lock folder,
# SQL on standard input.
security_isql() {
  ( cd / && "${system_env[@]}" FIREBIRD_LOCK="$lock_dir" "${as_firebird[@]}" isql-fb -q -b -user SYSDBA "$security_db" )
}

# The security database knows an administrator password (Srp) already.
admin_password_exists() {
  local out
  out="$(echo "set heading off; select count(*) from rdb\$relations where rdb\$relation_name = 'PLG\$SRP';" \
           | security_isql)" || return 0
  [ "$(tr -d '[:space:]' <<<"$out")" = 1 ] || return 1
  out="$(echo "set heading off; select count(*) from plg\$srp where upper(plg\$user_name) = 'SYSDBA';" \
           | security_isql)" || return 0
  [ "$(tr -d '[:space:]' <<<"$out")" != 0 ]
}

# First set-up of a server whose package could not set the administrator's
# password: a random one, set the way the package sets it and kept in the
# package's file (root only, mode 0600).
first_admin_password() {
  local dir tmp
  if [ ! -f "$security_db" ]; then
    say "$security_db is missing: reinstall firebird3.0-server"; return 1
  fi
  if admin_password_exists; then
    say "the server has an administrator password, but $KOLMIRA_FB_ADMIN_FILE does not hold it." \
        "Put it there (ISC_PASSWORD=\"...\", root only) or set one with 'dpkg-reconfigure firebird3.0-server';" \
        "this script never changes it"
    return 1
  fi
  say "the server has no administrator password yet: giving it a random one, kept in $KOLMIRA_FB_ADMIN_FILE"
  dir="$(dirname "$KOLMIRA_FB_ADMIN_FILE")"
  kolmira_root_folder "$dir" 0755
  admin_user=sysdba
  admin_password="$(kolmira_random_password)"
  tmp="$(umask 077 && mktemp "$dir/.SYSDBA.password.XXXXXX")"
  cat > "$tmp" <<EOF
# Password for firebird SYSDBA user
#
# You may want to use the following command for changing it:
#   dpkg-reconfigure firebird3.0
#
# If you change the password manually with isql-fb or gsec, please update it
# here too. Keeping this file in sync with the security database is useful for
# any database maintenance scripts that need to connect as SYSDBA.

ISC_USER=$admin_user
ISC_PASSWORD="$admin_password"
EOF
  if ! printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$admin_password" \
       | security_isql >/dev/null; then
    rm -f "$tmp"
    say "the administrator's password could not be set"
    return 1
  fi
  mv -f "$tmp" "$KOLMIRA_FB_ADMIN_FILE"
}

running_pid() {
  local pid
  [ -f "$pidfile" ] && [ ! -L "$pidfile" ] || return 1
  pid="$(cat "$pidfile")"
  is_server "$pid" || return 1
  echo "$pid"
}

# The server's lock folder (its lock table, event, trace and monitoring
# files). Firebird's default, /tmp/firebird, lies in a folder that every user
# may write: whoever makes it first may put links there named like the
# server's files, which the server then opens and cuts to size. So the
# server's lock folder is made by root under the state folder, where no one
# else may make anything, belongs to the firebird user and is closed to
# everyone else. Its device and inode are kept beside it: a folder that this
# script did not make is refused, and so is one that changed owner or mode.
lock_folder_ok() {
  [ ! -L "$lock_dir" ] && [ -d "$lock_dir" ] || return 1
  [ -f "$lock_id" ] && [ ! -L "$lock_id" ] || return 1
  [ "$(stat -c %d:%i "$lock_dir")" = "$(cat "$lock_id")" ] || return 1
  [ "$(stat -c %u "$lock_dir")" = "$(firebird_uid)" ] || return 1
  [ $((8#$(stat -c %a "$lock_dir") & 8#7077)) -eq 0 ]
}

# Makes the lock folder when there is none (mkdir fails on anything already
# there, links included), and checks the one there is.
prepare_lock_folder() {
  local tmp
  if mkdir -m 0700 "$lock_dir" 2>/dev/null; then
    chown firebird:firebird "$lock_dir"
    tmp="$(mktemp "$KOLMIRA_STATE_DIR/.firebird-lock.id.XXXXXX")"
    stat -c %d:%i "$lock_dir" > "$tmp"
    mv -f "$tmp" "$lock_id"
  fi
  if ! lock_folder_ok; then
    say "$lock_dir was not made by this script, or is no longer the firebird user's alone;" \
        "the server is not started. Remove it while no server runs and start again"
    return 1
  fi
}

# After the start: the server runs on that folder, and it is still the one
# made for it.
server_on_lock_folder() {
  local pid=$1
  tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qxF "FIREBIRD_LOCK=$lock_dir" || return 1
  lock_folder_ok
}

launch() {
  local pid tries
  # The package's run folder, made the way its set-up makes it (/run is root's).
  if [ ! -e /run/firebird3.0 ] && [ ! -L /run/firebird3.0 ]; then
    install -d -o firebird -g firebird -m 0770 /run/firebird3.0
  fi
  # The package's firebird.conf binds to loopback only (RemoteBindAddress);
  # no -p here, which would bind every interface. Its own session, so an
  # interrupt of the calling terminal does not reach it; one process all
  # along (setsid, env and setpriv exec the next), so $! is the server.
  ( umask 077 && : >> "$logfile" )
  ( cd / && exec setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      FIREBIRD_LOCK="$lock_dir" "${as_firebird[@]}" "$server_binary" </dev/null >>"$logfile" 2>&1 ) &
  pid=$!
  echo "$pid" > "$pidfile"
  for tries in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    if ss -Hltnp "sport = :$port" | grep -q "pid=$pid,"; then
      if ! server_on_lock_folder "$pid"; then
        say "the server's lock folder $lock_dir changed while it started; the server is stopped"
      elif check_listener; then
        return 0
      fi
      stop_pid "$pid"
      return 1
    fi
    sleep 0.1
  done
  say "the server did not start listening on $host:$port (log: $logfile)"
  return 1
}

# Ends the server for sure (kolmira_fb_end_server). A killed server (a
# machine under load may keep it from finishing in time) leaves its lock files
# behind: they are removed, as the firebird user and only from the lock folder
# this script made, so that the next start begins on a clean lock folder.
stop_pid() {
  local pid=$1 ended=0
  if is_server "$pid"; then
    kolmira_fb_end_server "$pid" is_server || ended=$?
    if [ "$ended" = 1 ]; then say "the server (pid $pid) did not end on TERM nor on KILL"; return 1; fi
    if [ "$ended" = 2 ]; then
      say "the server (pid $pid) did not stop on TERM within ${KOLMIRA_FB_STOP_WAIT:-20} s; it is killed"
      if lock_folder_ok; then
        ( cd / && "${as_firebird[@]}" find "$lock_dir" -mindepth 1 -delete ) \
          || say "the lock files of the killed server could not all be removed from $lock_dir"
      fi
    fi
  fi
  rm -f "$pidfile"
}

start() {
  local state=0
  check_listener || state=$?
  [ "$state" -ne 2 ] || return 1
  if [ "$state" -eq 1 ]; then
    prepare_lock_folder || return 1
  fi
  if ! read_admin; then
    if [ "$state" -eq 0 ]; then
      say "$KOLMIRA_FB_ADMIN_FILE holds no administrator password, and the running server is not stopped to look" \
          "at its security database. Put the password there (ISC_PASSWORD=\"...\", root only)"
      return 1
    fi
    first_admin_password
  fi
  if [ "$state" -eq 1 ]; then
    launch
  fi
  if ! admin_login_works; then
    say "the server refuses the administrator's password of $KOLMIRA_FB_ADMIN_FILE; it is left as it is." \
        "Make the file hold the server's password, or set one with 'dpkg-reconfigure firebird3.0-server'"
    return 1
  fi
}

stop() {
  local pid
  if pid="$(running_pid)"; then
    stop_pid "$pid"
  else
    rm -f "$pidfile"
    if check_listener 2>/dev/null; then
      say "the server listening on $host:$port was not started by this script; left running"
    fi
  fi
}

with_lock() {
  exec 9>>"$lockfile"
  flock 9
  "$@"
}

command="${1:-}"
case "$command" in
  start | stop | status) ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
kolmira_need_root
getent passwd firebird >/dev/null || { say "the firebird user is missing (firebird3.0-server)"; exit 1; }
kolmira_state_dir
case "$command" in
  start) with_lock start ;;
  stop) with_lock stop ;;
  status)
    if check_listener; then echo "running on $host:$port"; exit 0; fi
    echo "not running"; exit 3 ;;
esac
