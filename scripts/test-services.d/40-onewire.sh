# Sourced by scripts/with-test-services.sh: the 1-Wire driver's configuration
# for the tests is a file of the test folder that does not exist (no port type
# installed), never the machine's /etc/kolmira/onewire.conf, which the run
# command sets up. Tests that need a port write their own and point
# KOLMIRA_ONEWIRE_CONFIG at it.
export KOLMIRA_ONEWIRE_CONFIG="$KOLMIRA_TEST_ROOT/onewire.conf"
