#!/usr/bin/env bash
# Creates a new, empty fuellings database (Windows-1250, SQL dialect 3, page
# size 8192) from db/schema.sql; with --sample it also loads db/sample.sql.
#   scripts/create-db.sh <path> [--sample]        embedded engine, no server
#   scripts/create-db.sh <host:path> [--sample]   through a Firebird server, as
#        SYSDBA with KOLMIRA_SYSDBA_PASSWORD (scripts/env.sh); the server's user
#        must be able to write the folder of path
# An existing file is never overwritten: the engine refuses it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/env.sh"

usage() { echo "usage: $0 <path | host:path> [--sample]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
target="$1"
sample=0
if [ $# -eq 2 ]; then
  [ "$2" = "--sample" ] || usage
  sample=1
fi
[ -n "$target" ] || usage

# SQL string literal: single quotes doubled.
quote() { printf "'%s'" "${1//\'/\'\'}"; }

# "host:path" when the text before the first colon holds no slash.
server=0
case "$target" in
  /*) ;;
  *:*) [[ "${target%%:*}" != */* ]] && server=1 ;;
esac

if [ "$server" -eq 0 ]; then
  mkdir -p "$(dirname "$target")"
  target="$(cd "$(dirname "$target")" && pwd)/$(basename "$target")"
  credentials="USER 'SYSDBA'"
else
  credentials="USER 'SYSDBA' PASSWORD $(quote "$KOLMIRA_SYSDBA_PASSWORD")"
fi

umask 077
script="$(mktemp /tmp/kolmira-create-db.XXXXXX)"
trap 'rm -f "$script"' EXIT
{
  echo "SET NAMES UTF8;"
  echo "CREATE DATABASE $(quote "$target") $credentials PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;"
  cat "$root/db/schema.sql"
  if [ "$sample" -eq 1 ]; then cat "$root/db/sample.sql"; fi
} > "$script"

isql-fb -q -b -i "$script"
