# Sourced: . scripts/firebird-embedded.sh <folder>
# Sets up a private Firebird root for the embedded engine under <folder> and
# exports FIREBIRD and FIREBIRD_LOCK to it, so that in this shell and its
# children
#  - a bare database path always opens in-process (Providers without Loopback:
#    it never falls through to a running server), and several processes may
#    open one file at a time (SuperClassic);
#  - WIN1250 is found (intl/ holds a real copy of libfbintl.so: the engine
#    refuses a symlinked one and reports the character set as not installed);
#  - the lock files live in a folder of our own, not in /tmp/firebird, which
#    the server package makes unwritable for other users.
# The client library reads the same root, so connections to "host:path" still
# go to a server through the Remote provider. A Firebird server must not
# inherit these variables: run it with `env -u FIREBIRD -u FIREBIRD_LOCK`.
# Returns 1 when the embedded engine (firebird3.0-server-core) is missing.

kolmira_fb_system_root=""
for kolmira_fb_d in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0; do
  if [ -f "$kolmira_fb_d/plugins/libEngine12.so" ]; then kolmira_fb_system_root="$kolmira_fb_d"; break; fi
done
unset kolmira_fb_d
if [ -z "$kolmira_fb_system_root" ]; then
  echo "firebird-embedded.sh: Firebird 3 embedded engine not found (firebird3.0-server-core)" >&2
  return 1
fi

export FIREBIRD="$1/firebird"
export FIREBIRD_LOCK="$1/firebird-lock"
mkdir -p "$FIREBIRD/intl" "$FIREBIRD/plugins" "$FIREBIRD_LOCK"
cp "$kolmira_fb_system_root/intl/libfbintl.so" "$FIREBIRD/intl/"
cp -L "$kolmira_fb_system_root/intl/fbintl.conf" "$FIREBIRD/intl/"
for kolmira_fb_f in "$kolmira_fb_system_root"/plugins/*.so; do ln -sf "$kolmira_fb_f" "$FIREBIRD/plugins/"; done
unset kolmira_fb_f
cp -L "$kolmira_fb_system_root/firebird.msg" "$FIREBIRD/"
cp -L "$kolmira_fb_system_root/plugins.conf" "$FIREBIRD/" 2>/dev/null || true
cat > "$FIREBIRD/firebird.conf" <<'CONF'
Providers = Remote,Engine12
ServerMode = SuperClassic
RemoteBindAddress = 127.0.0.1
UdfAccess = None
CONF
unset kolmira_fb_system_root
