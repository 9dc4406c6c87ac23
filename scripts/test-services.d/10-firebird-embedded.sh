# Sourced by scripts/with-test-services.sh: the embedded Firebird engine for the
# tests, in a private Firebird root under the test folder (see
# scripts/firebird-embedded.sh). A Firebird server started by a later hook must
# not inherit FIREBIRD and FIREBIRD_LOCK.
. "$here/firebird-embedded.sh" "$KOLMIRA_TEST_ROOT"

# Tests that need the embedded engine look for this.
export KOLMIRA_FB_EMBEDDED=1
