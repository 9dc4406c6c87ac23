# Sourced: . scripts/firebird-embedded.sh <folder>
# Sets up a private Firebird root for the embedded engine under <folder> and
# exports FIREBIRD and FIREBIRD_LOCK to it, so that in this shell and its
# children
#  - a bare database path always opens in-process (Providers without Loopback:
#    it never falls through to a running server), and several processes may
#    open one file at a time (SuperClassic);
#  - WIN1250 is found (see kolmira_fb_make_root in scripts/firebird-root.sh);
#  - the lock files live in a folder of our own, not in /tmp/firebird, which
#    the server package makes unwritable for other users.
# The client library reads the same root, so connections to "host:path" still
# go to a server through the Remote provider. A Firebird server must not
# inherit these variables: run it with `env -u FIREBIRD -u FIREBIRD_LOCK`.
# Returns 1 when the embedded engine (firebird3.0-server-core) is missing.

. "$(dirname "${BASH_SOURCE[0]}")/firebird-root.sh"
kolmira_fb_system_root >/dev/null || return 1
export FIREBIRD="$1/firebird"
export FIREBIRD_LOCK="$1/firebird-lock"
mkdir -p "$FIREBIRD_LOCK"
kolmira_fb_make_root "$FIREBIRD"
kolmira_fb_put_file "$FIREBIRD/firebird.conf" <<'CONF'
Providers = Remote,Engine12
ServerMode = SuperClassic
RemoteBindAddress = 127.0.0.1
UdfAccess = None
CONF
