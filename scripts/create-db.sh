#!/usr/bin/env bash
# Creates a new, empty fuellings database (Windows-1250, SQL dialect 3, page
# size 8192) from db/schema.sql; with --sample it also loads db/sample.sql.
#   scripts/create-db.sh <path> [--sample]        embedded engine, no server
#   scripts/create-db.sh <host:path> [--sample]   through a Firebird server, as
#        SYSDBA with the password in KOLMIRA_SYSDBA_PASSWORD; the server's user
#        must be able to write the folder of path
# The statements, password included, go to isql on standard input: never on
# a command line or in a file.
# An existing file is never overwritten: the engine refuses it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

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

# "host:path" when the text before the first colon holds no slash other than
# a port's ("127.0.0.1/3051:/x.fdb").
server=0
case "$target" in
  /*) ;;
  *:*) [[ "${target%%:*}" =~ ^[^/]+(/[0-9]+)?$ ]] && server=1 ;;
esac

if [ "$server" -eq 0 ]; then
  mkdir -p "$(dirname "$target")"
  target="$(cd "$(dirname "$target")" && pwd)/$(basename "$target")"
  credentials="USER 'SYSDBA'"
else
  if [ -z "${KOLMIRA_SYSDBA_PASSWORD:-}" ]; then
    echo "$0: KOLMIRA_SYSDBA_PASSWORD is not set (the server's SYSDBA password)" >&2
    exit 2
  fi
  credentials="USER 'SYSDBA' PASSWORD $(quote "$KOLMIRA_SYSDBA_PASSWORD")"
fi

{
  echo "SET NAMES UTF8;"
  echo "CREATE DATABASE $(quote "$target") $credentials PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;"
  cat "$root/db/schema.sql"
  if [ "$sample" -eq 1 ]; then cat "$root/db/sample.sql"; fi
} | env -u ISC_USER -u ISC_PASSWORD isql-fb -q -b
