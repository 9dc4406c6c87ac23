#!/usr/bin/env bash
# Root's part of the run command: the machine's Firebird server, the
# register's database and the register's own database user.
#   sudo scripts/prepare-database.sh <path>
#  - the server on loopback (scripts/firebird-server.sh start);
#  - the database <path> (localhost:<path>) with sample fuellings, created
#    through the server as the administrator when missing; an existing one
#    keeps its data and gets the list's sort indexes it lacks;
#  - the database user KOLMIRA, the register's own: its password is random,
#    made on the first run and kept in /etc/kolmira/database-user.password
#    (root only). The user is created when the server does not know it, and
#    its password set again when the server does not take the kept one (the
#    administrator's is never touched). It may read, add, change and delete
#    fuellings, read BAZA and draw numbers from GEN_TANKOWANIA; nothing more.
# Prints KOLMIRA's password on standard output, for kolmira-connection-setup.
# The administrator's password (SYSDBA.password) reaches the tools only in
# the environment of each command; statements go to isql on standard input.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"

say() { echo "prepare-database: $*" >&2; }

[ $# -eq 1 ] && [[ "$1" == /* ]] || { echo "usage: $0 <absolute database path>" >&2; exit 2; }
db_path="$1"
db_dir="$(dirname "$db_path")"
server=127.0.0.1
kolmira_need_root
kolmira_state_dir

"$here/firebird-server.sh" start

admin_user="$(kolmira_read_secret_file "$KOLMIRA_FB_ADMIN_FILE" ISC_USER)"
admin_user="${admin_user:-SYSDBA}"
admin_password="$(kolmira_read_secret_file "$KOLMIRA_FB_ADMIN_FILE" ISC_PASSWORD)"

system_env=(env -u FIREBIRD -u FIREBIRD_LOCK -u FIREBIRD_TMP -u ISC_USER -u ISC_PASSWORD)

# isql on the database as the administrator, statements on standard input.
admin_isql() {
  "${system_env[@]}" ISC_USER="$admin_user" ISC_PASSWORD="$admin_password" \
    isql-fb -q -b "$server:$db_path"
}

quote() { printf "'%s'" "${1//\'/\'\'}"; }

# The database's folder belongs to the server's user, which creates the file.
# /var/lib and the like are root's, so the new folder cannot be swapped.
if [ ! -e "$db_dir" ] && [ ! -L "$db_dir" ]; then
  install -d -o firebird -g firebird -m 0770 "$db_dir"
elif [ -L "$db_dir" ] || [ ! -d "$db_dir" ]; then
  say "$db_dir is not a folder (or is a symbolic link)"; exit 1
fi
if [ ! -e "$db_path" ]; then
  KOLMIRA_SYSDBA_PASSWORD="$admin_password" "${system_env[@]}" "$here/create-db.sh" "$server:$db_path" --sample \
    >/dev/null
fi

# The register's user and its password.
kolmira_root_folder "$(dirname "$KOLMIRA_DB_USER_FILE")" 0755
user_password=""
if [ -e "$KOLMIRA_DB_USER_FILE" ] || [ -L "$KOLMIRA_DB_USER_FILE" ]; then
  user_password="$(kolmira_read_secret_file "$KOLMIRA_DB_USER_FILE" PASSWORD)" || exit 1
fi
if [ -z "$user_password" ]; then
  user_password="$(kolmira_random_password)"
  tmp="$(umask 077 && mktemp "$KOLMIRA_DB_USER_FILE.XXXXXX")"
  printf '# Password of the register'"'"'s database user %s (scripts/prepare-database.sh)\nUSER=%s\nPASSWORD=%s\n' \
    "$KOLMIRA_DB_USER" "$KOLMIRA_DB_USER" "$user_password" > "$tmp"
  mv -f "$tmp" "$KOLMIRA_DB_USER_FILE"
fi

user_login_works() {
  "${system_env[@]}" ISC_USER="$KOLMIRA_DB_USER" ISC_PASSWORD="$user_password" \
    fbsvcmgr "$server:service_mgr" info_server_version >/dev/null 2>&1
}

if ! user_login_works; then
  printf 'create or alter user %s password %s using plugin Srp;\ncommit;\n' \
    "$KOLMIRA_DB_USER" "$(quote "$user_password")" | admin_isql >/dev/null
  user_login_works || { say "the server does not take the password of $KOLMIRA_DB_USER"; exit 1; }
fi

# What the register needs; granting again what is granted changes nothing.
admin_isql >/dev/null <<SQL
grant select, insert, update, delete on TANKOWANIA to user $KOLMIRA_DB_USER;
grant select on BAZA to user $KOLMIRA_DB_USER;
grant usage on sequence GEN_TANKOWANIA to user $KOLMIRA_DB_USER;
commit;
SQL

# A database made before the list had its sort indexes, or before the
# dialogs' descending index on DATAGODZ (every index of db/schema.sql), gets
# the ones it lacks; an index that is there is left alone.
missing_indexes_sql() {
  local line name
  echo 'set term ^;'
  while IFS= read -r line; do
    name="$(sed -E 's/^CREATE (DESCENDING )?INDEX ([A-Z0-9_]+) .*/\2/' <<<"$line")"
    printf "execute block as begin\n  if (not exists(select 1 from rdb\$indices where rdb\$index_name = '%s')) then\n    execute statement %s;\nend^\n" \
      "$name" "$(quote "${line%;}")"
  done < <(grep -E '^CREATE (DESCENDING )?INDEX [A-Z0-9_]+ ON TANKOWANIA .*;$' "$here/../db/schema.sql")
  echo 'set term ;^'
  echo 'commit;'
}
missing_indexes_sql | admin_isql >/dev/null

printf '%s\n' "$user_password"
