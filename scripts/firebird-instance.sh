#!/usr/bin/env bash
# A private Firebird server on a free loopback port, with a root of its own:
# configuration, security database with a random SYSDBA password, lock
# folder and a folder for its databases. It never uses the machine's server,
# its port or its files, so any number of them run side by side.
#
#   scripts/firebird-instance.sh start <dir>
#       The first start lays the instance out in <dir> (created when missing;
#       an existing folder must be empty and the caller's own), picks a free
#       port and starts the server. A later start of the same folder starts
#       the server again on the same port, with the same password and
#       databases (it fails when another program took the port meanwhile).
#       Prints the server's host part ("127.0.0.1/<port>") when it listens.
#   scripts/firebird-instance.sh stop <dir>      stop the server (kept on disk);
#       a server that has not ended KOLMIRA_FB_STOP_WAIT seconds (20) after
#       TERM is killed and its lock files removed
#   scripts/firebird-instance.sh status <dir>    exit 0 when it runs
#   scripts/firebird-instance.sh remove <dir>    stop it and delete <dir>
#
# <dir>/instance.env (mode 0600), for `. <dir>/instance.env`:
#   KOLMIRA_FB_SERVER         host part of a connection string:
#                             "$KOLMIRA_FB_SERVER:$KOLMIRA_FB_SERVER_DB_DIR/x.fdb"
#   KOLMIRA_FB_SERVER_DB_DIR  a folder the server may read and write; create
#                             databases in it through the server
#   KOLMIRA_SYSDBA_PASSWORD   the instance's SYSDBA password
#   KOLMIRA_FB_INSTANCE       <dir>
#
# Run as root, the server runs as the firebird user and every folder above
# <dir> must let that user through (a folder under /tmp does; a 0700 one of
# root's does not). Run as another user, the server runs as that user.
# Root writes only to <dir> itself, which it owns; the server's folders
# (data/, lock/, databases/) are emptied as the server's user.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"
. "$here/firebird-root.sh"

server_binary=/usr/sbin/firebird
host=127.0.0.1

die() { echo "firebird-instance: $*" >&2; exit 1; }

usage() { echo "usage: $0 start|stop|status|remove <dir>" >&2; exit 2; }
[ $# -eq 2 ] && [ -n "$2" ] || usage
command="$1"
case "$2" in /*) dir="$2" ;; *) dir="$PWD/$2" ;; esac
dir="${dir%/}"

if [ "$(id -u)" -eq 0 ]; then
  getent passwd firebird >/dev/null || die "the firebird user is missing (firebird3.0-server)"
  server_user=firebird
  become_server=(setpriv --reuid=firebird --regid=firebird --init-groups)
else
  server_user="$(id -un)"
  become_server=()
fi
as_server() { "${become_server[@]}" "$@"; }
server_uid="$(id -u "$server_user")"
server_gid="$(id -g "$server_user")"

# Runs a command with the instance's root as its Firebird settings and no
# password from the caller's environment, from / (which the server's user
# may read, unlike the caller's folder perhaps).
instance_env() {
  ( cd / && exec env -u ISC_USER -u ISC_PASSWORD -u FIREBIRD_TMP \
      FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" "$@" )
}

# The folder is ours: a real folder (no symlink) owned by the caller.
check_folder() {
  [ ! -L "$dir" ] || die "$dir is a symbolic link; refused"
  [ -d "$dir" ] || die "$dir is not a folder"
  [ "$(stat -c %u "$dir")" = "$(id -u)" ] || die "$dir does not belong to $(id -un); refused"
}

# Ports something listens on (TCP, any address).
ports_in_use() { ss -Hltn | awk '{ n = split($4, a, ":"); print a[n] }' | sort -un; }

free_port() {
  local used port tries=200
  used="$(ports_in_use)"
  while [ "$tries" -gt 0 ]; do
    # Below the kernel's ephemeral range, so outgoing connections do not take it.
    port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 12000))
    if ! grep -qx "$port" <<<"$used"; then echo "$port"; return 0; fi
    tries=$((tries - 1))
  done
  die "no free port found"
}

load() {
  [ -f "$dir/instance.env" ] || return 1
  # shellcheck disable=SC1091
  . "$dir/instance.env"
  port="${KOLMIRA_FB_SERVER##*/}"
  password="$KOLMIRA_SYSDBA_PASSWORD"
}

write_conf() {
  cat > "$dir/root/firebird.conf" <<CONF
# Private instance of scripts/firebird-instance.sh
RemoteServicePort = $port
RemoteBindAddress = $host
SecurityDatabase = $dir/data/security3.fdb
ServerMode = Super
Providers = Remote,Engine12
AuthServer = Srp
UserManager = Srp
UdfAccess = None
CONF
  cat > "$dir/root/databases.conf" <<CONF
security.db = $dir/data/security3.fdb
{
	RemoteAccess = false
}
CONF
}

# First start: the root, the server's folders and a security database whose
# SYSDBA has a random password (given to isql on standard input).
lay_out() {
  local sql=/usr/share/firebird/3.0/security.sql
  [ -r "$sql" ] || die "$sql is missing (firebird3.0-server)"
  [ -x "$server_binary" ] || die "$server_binary is missing (firebird3.0-server)"
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    check_folder
    [ -z "$(ls -A "$dir")" ] || die "$dir is neither empty nor an instance"
  else
    mkdir -p "$dir"
  fi
  if [ "$(id -u)" -eq 0 ]; then chmod 0755 "$dir"; else chmod 0700 "$dir"; fi
  kolmira_fb_make_root "$dir/root"
  port="$(free_port)"
  # 16 characters: tests type it into the register's 20-character field
  # with a few more to make it wrong.
  password="$(kolmira_random_password 16)"
  write_conf
  install -d -o "$server_uid" -g "$server_gid" -m 0700 "$dir/data" "$dir/lock"
  install -d -o "$server_uid" -g "$server_gid" -m 2770 "$dir/databases"
  as_server test -r "$dir/root/firebird.conf" \
    || die "the user $server_user cannot reach $dir; use a folder that it may pass through (e.g. under /tmp)"

  local sec="$dir/data/security3.fdb"
  {
    printf "create database '%s' user 'SYSDBA';\ninput '%s';\n" "$sec" "$sql"
    printf "create user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password"
  } | instance_env "${become_server[@]}" isql-fb -q -b >/dev/null \
    || die "the security database could not be created"

  local tmp="$dir/instance.env.tmp"
  ( umask 077
    { echo "# Private Firebird instance; see scripts/firebird-instance.sh"
      printf 'export KOLMIRA_FB_INSTANCE=%q\n' "$dir"
      printf 'export KOLMIRA_FB_SERVER=%q\n' "$host/$port"
      printf 'export KOLMIRA_FB_SERVER_DB_DIR=%q\n' "$dir/databases"
      printf 'export KOLMIRA_SYSDBA_PASSWORD=%q\n' "$password"
    } > "$tmp" )
  mv -f "$tmp" "$dir/instance.env"
}

# The pid in server.pid when it is this instance's server: the Firebird
# binary, run by the server's user, on this instance's root.
server_pid() {
  local pid
  [ -f "$dir/server.pid" ] || return 1
  pid="$(cat "$dir/server.pid")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$server_binary" ] || return 1
  [ "$(stat -c %u "/proc/$pid" 2>/dev/null)" = "$server_uid" ] || return 1
  tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qxF "FIREBIRD=$dir/root" || return 1
  echo "$pid"
}

# The instance's server still runs as this pid (not a process that took the
# number over, nor a zombie).
still_runs() { [ "$(server_pid)" = "$1" ]; }

# Ends the instance's server with this pid for sure. It gets TERM and
# KOLMIRA_FB_STOP_WAIT seconds (20) to shut down, then KILL. A killed server
# leaves its lock files behind: they are removed, so that the next start of
# the instance begins on a clean lock folder.
end_server() {
  local pid=$1 ended=0
  kolmira_fb_end_server "$pid" still_runs || ended=$?
  [ "$ended" != 0 ] || return 0
  [ "$ended" = 2 ] || die "the server (pid $pid) did not end on TERM nor on KILL"
  echo "firebird-instance: the server (pid $pid) did not stop on TERM; it is killed" >&2
  if [ -d "$dir/lock" ] && [ ! -L "$dir/lock" ] && [ "$(stat -c %u "$dir/lock")" = "$server_uid" ]; then
    as_server find "$dir/lock" -mindepth 1 -delete
  fi
}

# The server with this pid listens on the port, on loopback only.
listens() {
  local pid=$1 lines
  lines="$(ss -Hltnp "sport = :$port" 2>/dev/null)" || return 1
  [ -n "$lines" ] || return 1
  grep -q "pid=$pid," <<<"$lines" || return 1
  ! awk '{ print $4 }' <<<"$lines" | grep -vq "^$host:$port\$"
}

login_works() {
  instance_env ISC_USER=SYSDBA ISC_PASSWORD="$password" \
    fbsvcmgr "$host/$port:service_mgr" info_server_version >/dev/null 2>&1
}

launch() {
  local pid tries
  # Its own session: an interrupt of the calling terminal does not reach it.
  # One process all along (setsid, env and setpriv exec the next), so the pid
  # is the server's.
  ( cd / && exec setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" "${become_server[@]}" "$server_binary" \
      </dev/null >>"$dir/server.log" 2>&1 ) &
  pid=$!
  echo "$pid" > "$dir/server.pid"
  for tries in $(seq 150); do
    if ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    if listens "$pid"; then
      server_pid >/dev/null || die "the process $pid is not the instance's server"
      return 0
    fi
    sleep 0.1
  done
  end_server "$pid"
  return 1
}

start() {
  local first=0 attempt
  if load; then
    check_folder
    if pid="$(server_pid)"; then
      echo "$KOLMIRA_FB_SERVER"
      return 0
    fi
  else
    lay_out
    load
    first=1
  fi
  for attempt in 1 2 3 4 5; do
    if launch; then break; fi
    rm -f "$dir/server.pid"
    # Another program took the port between the look and the start: on the
    # first start, take another one; later the port is part of the instance.
    [ "$first" -eq 1 ] && [ "$attempt" -lt 5 ] \
      || die "the server did not start listening on $host:$port (log: $dir/server.log)"
    port="$(free_port)"
    write_conf
    sed -i "s|^export KOLMIRA_FB_SERVER=.*|export KOLMIRA_FB_SERVER=$host/$port|" "$dir/instance.env"
    load
  done
  login_works || die "the server on $host:$port refuses the instance's SYSDBA password"
  echo "$KOLMIRA_FB_SERVER"
}

stop() {
  local pid
  load || return 0
  check_folder
  if pid="$(server_pid)"; then
    end_server "$pid"
  fi
  rm -f "$dir/server.pid"
}

remove() {
  [ -e "$dir" ] || [ -L "$dir" ] || return 0
  check_folder
  stop
  local d
  for d in data lock databases; do
    [ -d "$dir/$d" ] && [ ! -L "$dir/$d" ] || continue
    if [ "$(stat -c %u "$dir/$d")" = "$server_uid" ]; then
      as_server find "$dir/$d" -mindepth 1 -delete
    fi
  done
  rm -rf "$dir"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  status)
    load || exit 3
    server_pid >/dev/null && listens "$(server_pid)" && { echo "running on $KOLMIRA_FB_SERVER"; exit 0; }
    echo "not running"; exit 3 ;;
  remove) remove ;;
  *) usage ;;
esac
