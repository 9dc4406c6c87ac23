#!/usr/bin/env bash
# Installs what is missing, builds and runs the register (Tankora) against the
# local Firebird server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/env.sh
scripts/build.sh release

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The server, and the database that the parameter dialog offers by default
# (server localhost, folder /var/lib/kolmira, file Kolmira.gdb), with a few
# rows to try the program out. An existing database is left as it is.
scripts/firebird-server.sh start
db_dir=/var/lib/kolmira
if ! $SUDO test -e "$db_dir/Kolmira.gdb"; then
  $SUDO install -d -o firebird -g firebird -m 0770 "$db_dir"
  scripts/create-db.sh "localhost:$db_dir/Kolmira.gdb" --sample
fi

# The dialog offers the installation's administrator password from the
# program's settings; this installation's is KOLMIRA_SYSDBA_PASSWORD. A value
# the user has set is kept.
settings="${XDG_CONFIG_HOME:-$HOME/.config}/Kalvort/Kolmira.ini"
if ! grep -q '^DefaultPassword=' "$settings" 2>/dev/null; then
  mkdir -p "$(dirname "$settings")"
  (umask 077; printf '\n[Database]\nDefaultPassword=%s\n' "$KOLMIRA_SYSDBA_PASSWORD" >> "$settings")
fi

exec build/release/bin/Tankora "$@"
