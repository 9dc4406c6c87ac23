# Sourced by scripts/with-test-services.sh: a Firebird server of this test run
# alone (scripts/firebird-instance.sh), on a free loopback port, for the tests
# of connection and login errors. Concurrent test runs and the machine's own
# server never meet it. Exports (see firebird-instance.sh):
#   KOLMIRA_FB_SERVER         the server's host part of a connection string,
#                             "127.0.0.1/<port>"
#   KOLMIRA_FB_SERVER_DB_DIR  a folder the server may read and write; create
#                             server databases in it through the server
#                             ("$KOLMIRA_FB_SERVER:$KOLMIRA_FB_SERVER_DB_DIR/x.fdb")
#   KOLMIRA_SYSDBA_PASSWORD   the instance's SYSDBA password (random)
#   KOLMIRA_FB_INSTANCE       the instance's folder
# The folder is outside KOLMIRA_TEST_ROOT: as root the server runs as the
# firebird user, which must reach it.
KOLMIRA_FB_INSTANCE="$(mktemp -d /tmp/kolmira-fbserver.XXXXXX)"
on_exit '"$here/firebird-instance.sh" remove "$KOLMIRA_FB_INSTANCE"'
"$here/firebird-instance.sh" start "$KOLMIRA_FB_INSTANCE" >/dev/null
. "$KOLMIRA_FB_INSTANCE/instance.env"
