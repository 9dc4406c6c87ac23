# Sourced by scripts/with-test-services.sh: the Firebird server on loopback for
# the tests of connection and login errors, and a folder for the databases it
# serves.
#   KOLMIRA_FB_SERVER         the server's host as a connection string names it
#   KOLMIRA_FB_SERVER_DB_DIR  a folder the server (user firebird) may read and
#                             write; create server databases in it through the
#                             server ("127.0.0.1:<folder>/x.fdb")
# Several test runs may share the server: it is started when none listens and
# stopped when the last run that uses it ends, and only when a test run started it.
"$here/firebird-server.sh" acquire "$$"
on_exit '"$here/firebird-server.sh" release "$$"'
export KOLMIRA_FB_SERVER=127.0.0.1
KOLMIRA_FB_SERVER_DB_DIR="$(mktemp -d /tmp/kolmira-fbserver.XXXXXX)"
export KOLMIRA_FB_SERVER_DB_DIR
on_exit 'rm -rf "$KOLMIRA_FB_SERVER_DB_DIR"'
chown firebird:firebird "$KOLMIRA_FB_SERVER_DB_DIR" 2>/dev/null || sudo chown firebird:firebird "$KOLMIRA_FB_SERVER_DB_DIR"
chmod 2770 "$KOLMIRA_FB_SERVER_DB_DIR"
