#!/usr/bin/env bash
# scripts/firebird-instance.sh: two instances side by side on ports of their
# own, loopback only, each with its own SYSDBA password; a stopped instance
# comes back on its port with its databases; a server that does not end on
# TERM is killed; remove leaves nothing; folders that are not the caller's
# own are refused.
set -uo pipefail
source_dir="$1"
. "$(dirname "$0")/lib.sh"
instance="$source_dir/scripts/firebird-instance.sh"
command -v /usr/sbin/firebird >/dev/null || skip "the Firebird server (firebird3.0-server) is not installed"

work="$(mktemp -d /tmp/kolmira-instance-test.XXXXXX)"
chmod 0755 "$work"
trap '"$instance" remove "$work/a" >/dev/null 2>&1; "$instance" remove "$work/b" >/dev/null 2>&1; rm -rf "$work"' EXIT

login() { # login <env file> [password]
  ( . "$1"
    env -u FIREBIRD ISC_USER=SYSDBA ISC_PASSWORD="${2:-$KOLMIRA_SYSDBA_PASSWORD}" \
      fbsvcmgr "$KOLMIRA_FB_SERVER:service_mgr" info_server_version >/dev/null 2>&1 )
}
value() { ( . "$1"; eval "printf '%s' \"\$$2\"" ); }

a_server="$("$instance" start "$work/a")" || fail "start a"
b_server="$("$instance" start "$work/b")" || fail "start b"
check "a prints its host part" test "$a_server" = "$(value "$work/a/instance.env" KOLMIRA_FB_SERVER)"
check "the instances have ports of their own" test "$a_server" != "$b_server"
check_not "no instance takes the machine's port" grep -q '/3050$' <<<"$a_server$b_server"
check "a takes its password" login "$work/a/instance.env"
check "b takes its password" login "$work/b/instance.env"
check_not "a refuses b's password" login "$work/a/instance.env" "$(value "$work/b/instance.env" KOLMIRA_SYSDBA_PASSWORD)"
check "the environment file is the caller's alone" test "$(stat -c %a "$work/a/instance.env")" = 600
a_port="${a_server##*/}"
check "a listens on 127.0.0.1 only" \
  test "$(ss -Hltn "sport = :$a_port" | awk '{ print $4 }')" = "127.0.0.1:$a_port"

# A database through the server, then a stop and a start under it.
db="$(value "$work/a/instance.env" KOLMIRA_FB_SERVER_DB_DIR)/x.fdb"
check "a database is created through a" \
  env KOLMIRA_SYSDBA_PASSWORD="$(value "$work/a/instance.env" KOLMIRA_SYSDBA_PASSWORD)" \
  "$source_dir/scripts/create-db.sh" "$a_server:$db"
check "stop" "$instance" stop "$work/a"
check_not "a stopped instance is not running" "$instance" status "$work/a"
check_not "nothing listens on a stopped instance's port" login "$work/a/instance.env"
check "a second start" test "$("$instance" start "$work/a")" = "$a_server"
check "the database is there after the restart" bash -c '
  . "$1/instance.env"
  echo "select count(*) from tankowania;" | env -u FIREBIRD ISC_USER=SYSDBA ISC_PASSWORD="$KOLMIRA_SYSDBA_PASSWORD" \
    isql-fb -q -b "$KOLMIRA_FB_SERVER:$2" >/dev/null' _ "$work/a" "$db"
check "start of a running instance changes nothing" test "$("$instance" start "$work/a")" = "$a_server"

# A server that does not end on TERM (stopped here, as a server too busy to
# shut down) is killed after the wait, and its lock files go with it.
b_pid="$(cat "$work/b/server.pid")"
kill -STOP "$b_pid"
out="$(KOLMIRA_FB_STOP_WAIT=1 "$instance" stop "$work/b" 2>&1)"
check "a server that does not end on TERM: stop succeeds" test $? -eq 0
check "  and says it was killed" grep -q "did not stop on TERM; it is killed" <<<"$out"
check_not "  the server runs no more" test "$(readlink "/proc/$b_pid/exe" 2>/dev/null)" = /usr/sbin/firebird
check "  its lock files are gone" test -z "$(ls -A "$work/b/lock")"
check "  and the instance starts again" test "$("$instance" start "$work/b")" = "$b_server"
check "  and takes its password" login "$work/b/instance.env"

# A pid file that names another process: stop leaves that process alone.
sleep 300 & other=$!
"$instance" stop "$work/b" >/dev/null
echo "$other" > "$work/b/server.pid"
"$instance" stop "$work/b" >/dev/null 2>&1
check "stop signals no process that is not the instance's server" kill -0 "$other"
kill "$other"

check "remove" "$instance" remove "$work/a"
check_not "remove leaves nothing" test -e "$work/a"
check "nothing listens on a's port any more" test -z "$(ss -Hltn "sport = :$a_port")"

# Folders that are not the caller's own are refused.
mkdir "$work/target"
ln -s "$work/target" "$work/link"
check_not "a symbolic link is refused" "$instance" start "$work/link"
check "and nothing is laid out behind it" test -z "$(ls -A "$work/target")"
mkdir "$work/full" && touch "$work/full/something"
check_not "a folder with other files is refused" "$instance" start "$work/full"
finish
