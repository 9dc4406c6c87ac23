#!/usr/bin/env bash
# Root's steps of the run command (scripts/firebird-server.sh and
# scripts/prepare-database.sh) on a machine of their own: private mount,
# network and pid namespaces with fresh /etc (a copy), /run, /tmp and /var/lib
# and a loopback of their own, so the machine's server, its port 3050 and its
# files are never touched, and concurrent runs never meet.
#  - first set-up: a server that has no administrator password gets a random
#    one, kept in SYSDBA.password (root only);
#  - an administrator password already set to something else is used and
#    left exactly as it is (file and security database), on every run;
#  - the register's user KOLMIRA: its password printed and kept root-only,
#    its rights those of the register and no more;
#  - no password on any command line while the steps run;
#  - an existing database gets the sort indexes it lacks;
#  - a local user who makes /tmp/firebird first and plants links there named
#    like the server's lock files harms nothing: the server's lock folder is
#    root's making, the firebird user's alone;
#  - stop ends the server for sure: one that does not end on TERM is killed
#    after the wait and its lock files removed; the security database is read
#    only once the server is gone;
#  - refusals: no usable administrator password, a symbolic link for the
#    state folder, a foreign program or an open address on port 3050, a pid
#    file naming another process, a lock folder that the script did not make,
#    of another user or open to others.
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"

if [ -z "${KOLMIRA_IN_SANDBOX:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root: the steps under test run as root (CI runs as root)"
  [ -x /usr/sbin/firebird ] && [ -r /usr/share/firebird/3.0/security.sql ] \
    || skip "the Firebird server (firebird3.0-server) is not installed"
  getent passwd firebird >/dev/null || skip "the firebird user is missing"
  for tool in unshare ip nc ss setpriv; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  unshare --mount --net --pid --fork --mount-proc true 2>/dev/null \
    || skip "namespaces cannot be made here (unshare --mount --net --pid)"
  exec env KOLMIRA_IN_SANDBOX=1 unshare --mount --net --pid --fork --mount-proc bash "$0" "$@"
fi

# --- the private machine -----------------------------------------------------
set -e
mount -t tmpfs -o mode=0755 tmpfs /run
sandbox=/run/sandbox
mkdir -p "$sandbox/src"
cp -a "$source_dir/scripts" "$source_dir/db" "$sandbox/src/"
cp -a /etc "$sandbox/etc"
rm -rf "$sandbox/etc/kolmira" "$sandbox/etc/firebird/3.0/SYSDBA.password"
mount --bind "$sandbox/etc" /etc
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=0755 tmpfs /var/lib
mount -t tmpfs -o mode=0755 tmpfs /var/log
ip link set lo up
set +e

scripts="$sandbox/src/scripts"
admin_file=/etc/firebird/3.0/SYSDBA.password
security_db=/var/lib/firebird/3.0/system/security3.fdb
db=/var/lib/kolmira/Kolmira.gdb
as_firebird=(setpriv --reuid=firebird --regid=firebird --init-groups)
# The test's own embedded tools keep their lock files in a folder of their
# own, never in the /tmp/firebird planted below.
install -d -o firebird -g firebird -m 0700 "$sandbox/test-lock"
fb=(env -u FIREBIRD -u ISC_USER -u ISC_PASSWORD FIREBIRD_LOCK="$sandbox/test-lock")

# A security database as the package makes it: no administrator password.
install -d -o firebird -g firebird -m 0770 /var/lib/firebird /var/lib/firebird/3.0 /var/lib/firebird/3.0/system
printf "create database '%s' user 'SYSDBA';\ninput '/usr/share/firebird/3.0/security.sql';\ncommit;\n" \
  "$security_db" | (cd / && "${fb[@]}" "${as_firebird[@]}" isql-fb -q -b) >/dev/null \
  || { echo "the security database could not be made" >&2; exit 1; }

security_sql() { (cd / && "${fb[@]}" "${as_firebird[@]}" isql-fb -q -b -user SYSDBA "$security_db"); }
# SYSDBA's salt and verifier: a password set again, even to the same text,
# changes them. Read with the server down.
admin_verifier() {
  echo "set heading off; select plg\$salt || plg\$verifier from plg\$srp where plg\$user_name = 'SYSDBA';" \
    | security_sql | tr -d '[:space:]'
}
read_key() { sed -n "s/^$2=//p" "$1" | tail -n 1 | tr -d '"'; }
login() { # login <user> <password>
  "${fb[@]}" ISC_USER="$1" ISC_PASSWORD="$2" fbsvcmgr 127.0.0.1:service_mgr info_server_version >/dev/null 2>&1
}
sql_as() { # sql_as <user> <password>, statements on standard input
  "${fb[@]}" ISC_USER="$1" ISC_PASSWORD="$2" isql-fb -q -b "127.0.0.1:$db"
}
server() { bash "$scripts/firebird-server.sh" "$@"; }
# The server has ended: no Firebird server process left (the pid namespace is
# the test's own) and nothing on its port. The security database is read only
# after that, through the embedded engine.
server_process() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = /usr/sbin/firebird ] && return 0
  done
  return 1
}
server_gone() {
  local tries
  for tries in $(seq 300); do
    if ! server_process && [ -z "$(ss -Hltn 'sport = :3050')" ]; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Watches every command line while a step runs: none may hold a password.
watch_start() {
  : > "$sandbox/seen"
  ( while :; do
      for c in /proc/[0-9]*/cmdline; do { tr '\0' ' ' < "$c"; } 2>/dev/null; echo; done
      sleep 0.02
    done >> "$sandbox/seen" ) &
  watcher=$!
}
watch_stop() { kill "$watcher"; wait "$watcher" 2>/dev/null; }
seen() { grep -qF -- "$1" "$sandbox/seen"; }

# --- a local user's lock folder in /tmp ----------------------------------------
# Firebird's default lock folder is /tmp/firebird. Its files are named after a
# database's device and inode (8 bytes each, low byte first), which anyone
# who may look at the file knows. A local user makes the folder first (after
# a reboot /tmp is empty) and plants links named like the server's files.
engine_id() {
  local d i h k out=""
  read -r d i < <(stat -L -c '%d %i' "$1")
  for h in "$(printf '%016x' "$d")" "$(printf '%016x' "$i")"; do
    for ((k = 14; k >= 0; k -= 2)); do out+="${h:k:2}"; done
  done
  printf '%s' "$out"
}
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
plant() { # plant <target> <names...>
  local target=$1 name; shift
  for name in "$@"; do "${as_nobody[@]}" ln -sfn "$target" "/tmp/firebird/$name"; done
}
planted() { find /tmp/firebird -mindepth 1 -printf '%f %u %l\n' | sort; }
"${as_nobody[@]}" mkdir /tmp/firebird && "${as_nobody[@]}" chmod 0777 /tmp/firebird
security_id="$(engine_id "$security_db")"
plant "$security_db" "fb_lock_$security_id" "fb12_monitor_$security_id" fb_init
security_size="$(stat -c %s "$security_db")"
lock=/run/kolmira/firebird-lock

# --- first set-up --------------------------------------------------------------
check "first set-up: start" server start
check "first set-up: SYSDBA.password is there" test -f "$admin_file"
check "first set-up: SYSDBA.password is root's alone" test "$(stat -c '%U %a' "$admin_file")" = "root 600"
first="$(read_key "$admin_file" ISC_PASSWORD)"
check "first set-up: a random password of 20" test "${#first}" -eq 20
check_not "first set-up: not the well-known one" test "$first" = masterkey
check "first set-up: the server takes it" login SYSDBA "$first"
check "the server's lock folder is the firebird user's alone" test "$(stat -c '%U %a' "$lock")" = "firebird 700"
check "  and the server's files are in it" test -e "$lock/fb_init"
check "  and the server runs on it" \
  grep -qxF "FIREBIRD_LOCK=$lock" <(tr '\0' '\n' < "/proc/$(cat /run/kolmira/firebird-server.pid)/environ")
check "stop" server stop
check "the server is gone after stop" server_gone

# --- an administrator password set to something else -------------------------
# Set the way the package's file says (isql on the security database, then the
# file), as an administrator of this machine would.
other="Inne$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)"
printf "alter user SYSDBA password '%s';\ncommit;\n" "$other" | security_sql >/dev/null
sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$other\"/" "$admin_file"
cp -a "$admin_file" "$sandbox/admin-before"
verifier_before="$(admin_verifier)"
check "the administrator has a verifier" test -n "$verifier_before"

watch_start
user_password="$(bash "$scripts/prepare-database.sh" "$db")"
status=$?
watch_stop
check "prepare-database succeeds" test "$status" -eq 0
# The fuellings database is there now: links to it too, the trace file's among them.
db_id="$(engine_id "$db")"
plant "$db" "fb_lock_$db_id" "fb12_monitor_$db_id" fb12_trace
db_size="$(stat -c %s "$db")"
planted > "$sandbox/planted"
check "it prints the register user's password" test "${#user_password}" -eq 20
check_not "no command line held the administrator's password" seen "$other"
check_not "no command line held the register user's password" seen "$user_password"
check "SYSDBA.password is unchanged" cmp -s "$admin_file" "$sandbox/admin-before"
check "the server takes the administrator's password" login SYSDBA "$other"
check_not "the well-known password is refused" login SYSDBA masterkey
check "the register's user logs in" login KOLMIRA "$user_password"
check "its password is kept root-only" \
  test "$(stat -c '%U %a' /etc/kolmira/database-user.password)" = "root 600"
check "the kept password is the printed one" \
  test "$(read_key /etc/kolmira/database-user.password PASSWORD)" = "$user_password"
check "the database belongs to the server's user" test "$(stat -c %U "$db")" = firebird
check "the server listens on loopback alone" \
  test "$(ss -Hltn 'sport = :3050' | awk '{ print $4 }' | sort -u)" = "127.0.0.1:3050"
check "the state folder is root's" test "$(stat -c '%U %a' /run/kolmira)" = "root 755"
check "the pid file is in the state folder" test -s /run/kolmira/firebird-server.pid

rights="$(sql_as KOLMIRA "$user_password" <<'SQL' 2>&1
set heading off;
select count(*) from tankowania;
select info1label from baza;
SQL
)"
check "the register's user reads the sample fuellings" grep -Eq '^ *7 *$' <<<"$rights"
check "and reads baza" grep -q 'Nr rej' <<<"$rights"
check "the register's user adds, numbers, changes and deletes a fuelling" bash -c '
  out="$(printf "%s\n" \
    "insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, rodz_zapisu) values (1.5, current_timestamp, '"'"'01'"'"', '"'"'TEST'"'"', '"'"'1'"'"', '"'"'*'"'"');" \
    "update tankowania set przebieg = 5 where oznurz = '"'"'TEST'"'"';" \
    "set heading off;" \
    "select id from tankowania where oznurz = '"'"'TEST'"'"' and id is not null;" \
    "delete from tankowania where oznurz = '"'"'TEST'"'"';" \
    "commit;" | env -u FIREBIRD ISC_USER=KOLMIRA ISC_PASSWORD="$1" isql-fb -q -b "127.0.0.1:$2")" && grep -q "[0-9]" <<<"$out"' \
  _ "$user_password" "$db"
for statement in "delete from baza;" "update baza set info1label = 'x';" "drop table tankowania;" \
                 "create table t (i integer);" "alter user SYSDBA password 'x';"; do
  check_not "the register's user may not: $statement" bash -c 'echo "$3" | env -u FIREBIRD ISC_USER=KOLMIRA ISC_PASSWORD="$1" isql-fb -q -b "127.0.0.1:$2" >/dev/null 2>&1' \
    _ "$user_password" "$db" "$statement"
done

# A database of an earlier version, without some of the list's sort indexes.
sql_as SYSDBA "$other" >/dev/null <<'SQL'
drop index IX_TANKOWANIA_NRREJ_PL;
drop index IX_TANKOWANIA_DATAGODZ;
drop index IX_TANKOWANIA_DATAGODZ_DESC;
commit;
SQL
index_count() {
  sql_as SYSDBA "$other" <<'SQL' | tr -d ' \n'
set heading off;
select count(*) from rdb$indices where rdb$relation_name = 'TANKOWANIA' and rdb$index_name starting with 'IX_';
SQL
}
check "three sort indexes dropped" test "$(index_count)" = 10

watch_start
again="$(bash "$scripts/prepare-database.sh" "$db")"
watch_stop
check "a second run gives the same password" test "$again" = "$user_password"
check "the second run made the missing sort indexes" test "$(index_count)" = 13
plan="$(printf '%s\n' 'set plan on;' 'select max(datagodz) from tankowania;' | sql_as SYSDBA "$other")"
check "the newest fuelling is read through the descending index" grep -q "ORDER IX_TANKOWANIA_DATAGODZ_DESC" <<<"$plan"
check_not "no command line held a password on the second run" bash -c 'grep -qF -- "$1" "$3" || grep -qF -- "$2" "$3"' \
  _ "$other" "$user_password" "$sandbox/seen"
check "SYSDBA.password is still unchanged" cmp -s "$admin_file" "$sandbox/admin-before"
check "stop" server stop
check "the server is gone after stop" server_gone
check "the administrator's password was never set again" test "$(admin_verifier)" = "$verifier_before"

# --- refusals ----------------------------------------------------------------------
mv "$admin_file" "$sandbox/admin-away"
out="$(server start 2>&1)"
check_not "no SYSDBA.password while the server has a password: start fails" test $? -eq 0
check "  and says why" grep -q "does not hold it" <<<"$out"
check_not "  and writes none" test -e "$admin_file"
check "  and sets none" test "$(admin_verifier)" = "$verifier_before"
mv "$sandbox/admin-away" "$admin_file"

sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"wrong\"/" "$admin_file"
out="$(server start 2>&1)"
check_not "a password the server refuses: start fails" test $? -eq 0
check "  and says why" grep -q "refuses the administrator's password" <<<"$out"
server stop >/dev/null 2>&1
check "  stop ends the server" server_gone
check "  and the server's password stays" test "$(admin_verifier)" = "$verifier_before"
cp -a "$sandbox/admin-before" "$admin_file"

chmod 0644 "$admin_file"
sed -i '1s/^/#/' "$admin_file"
chown nobody "$admin_file"
check_not "a SYSDBA.password of another owner is not used" server start
server stop >/dev/null 2>&1
cp -a "$sandbox/admin-before" "$admin_file"

mv /run/kolmira /run/kolmira.away
mkdir "$sandbox/elsewhere"
ln -s "$sandbox/elsewhere" /run/kolmira
check_not "a symbolic link for the state folder is refused" server start
check "  and nothing is written behind it" test -z "$(ls -A "$sandbox/elsewhere")"
check_not "  and no server runs" test -n "$(ss -Hltn 'sport = :3050')"
rm /run/kolmira
mv /run/kolmira.away /run/kolmira

: > "$sandbox/heard"
nc -l 127.0.0.1 3050 > "$sandbox/heard" 2>/dev/null & listener=$!
sleep 0.3
check_not "another program on 127.0.0.1:3050 is not used" server start
check_not "  nor by prepare-database" bash "$scripts/prepare-database.sh" "$db"
check "  and it is sent nothing" test ! -s "$sandbox/heard"
kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null

nc -l 0.0.0.0 3050 >/dev/null 2>&1 & listener=$!
sleep 0.3
out="$(server start 2>&1)"
check_not "a port open beyond loopback is not used" test $? -eq 0
check "  and says so" grep -q "not on loopback alone" <<<"$out"
kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null

"${as_firebird[@]}" sleep 300 & firebird_sleep=$!
sleep 0.2
echo "$firebird_sleep" > /run/kolmira/firebird-server.pid
server stop >/dev/null 2>&1
check "stop signals no firebird process that is not the server" kill -0 "$firebird_sleep"
kill "$firebird_sleep"

# The server's lock folder: one the script did not make, a link, one open to
# others or of another user is refused, and no server starts.
lock_refused() { # lock_refused <description>
  local out status
  out="$(server start 2>&1)"; status=$?
  check_not "$1: the server is not started" test "$status" -eq 0
  check "  and says why" grep -q "was not made by this script" <<<"$out"
  check_not "  and no server runs" test -n "$(ss -Hltn 'sport = :3050')"
  server stop >/dev/null 2>&1
}
mv "$lock" "$sandbox/lock-away"
install -d -o nobody -m 0777 "$sandbox/nobody-lock"
ln -s "$sandbox/nobody-lock" "$lock"
lock_refused "a symbolic link for the lock folder"
check "  and nothing is written behind it" test -z "$(ls -A "$sandbox/nobody-lock")"
rm "$lock"
install -d -o firebird -g firebird -m 0700 "$lock"
lock_refused "a lock folder the script did not make"
rmdir "$lock"
mv "$sandbox/lock-away" "$lock"
chmod 0777 "$lock"
lock_refused "a lock folder open to others"
chmod 0700 "$lock"
chown nobody "$lock"
lock_refused "a lock folder of another user"
chown firebird "$lock"

# --- after a reboot, the user's links still in /tmp/firebird -------------------
rm -rf "$lock" /run/kolmira/firebird-lock.id
check "after a reboot: start" server start
check "  a new lock folder, the firebird user's alone" test "$(stat -c '%U %a' "$lock")" = "firebird 700"
check "  the register's user reads the fuellings" grep -Eq '^ *7 *$' \
  <<<"$(echo "set heading off; select count(*) from tankowania;" | sql_as KOLMIRA "$user_password")"

# --- a server that does not end on TERM ---------------------------------------
# A stopped process lets TERM wait, as a server too busy to shut down in time
# would: stop kills it after the wait and clears its lock files.
kill -STOP "$(cat /run/kolmira/firebird-server.pid)"
out="$(KOLMIRA_FB_STOP_WAIT=1 server stop 2>&1)"
check "a server that does not end on TERM: stop succeeds" test $? -eq 0
check "  and says it killed the server" grep -q "it is killed" <<<"$out"
check "  and the server is gone" server_gone
check "  its lock files are removed" test -z "$(ls -A "$lock")"
check "  the lock folder stays the firebird user's alone" test "$(stat -c '%U %a' "$lock")" = "firebird 700"
check "  a later start uses it" server start
check "  and the register's user reads the fuellings" grep -Eq '^ *7 *$' \
  <<<"$(echo "set heading off; select count(*) from tankowania;" | sql_as KOLMIRA "$user_password")"
check "stop" server stop
check "the server is gone after stop" server_gone
check "the user's links are as planted: the server made nothing in /tmp/firebird" \
  cmp -s <(planted) "$sandbox/planted"
check "the fuellings database was not cut" test "$(stat -c %s "$db")" -ge "$db_size"
check "nor the security database" test "$(stat -c %s "$security_db")" -ge "$security_size"
check "the security database still holds the administrator" test "$(admin_verifier)" = "$verifier_before"
finish
