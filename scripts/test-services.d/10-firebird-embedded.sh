# Sourced by scripts/with-test-services.sh: the embedded Firebird engine for the
# tests. A private Firebird root under the test folder, so that
#  - a bare database path always opens in-process (Providers without Loopback:
#    it never falls through to a running server), and several processes may
#    open one file at a time (SuperClassic);
#  - WIN1250 is found (intl/ holds a real copy of libfbintl.so: the engine
#    refuses a symlinked one and reports the character set as not installed);
#  - the lock files live in a folder of our own (FIREBIRD_LOCK), not in
#    /tmp/firebird, which the server package makes unwritable for other users.
# The client library reads the same root, so connections to "host:path" still
# go to a server through the Remote provider.
# A Firebird server started by a later hook must not inherit FIREBIRD and
# FIREBIRD_LOCK: run it with `env -u FIREBIRD -u FIREBIRD_LOCK`.

kolmira_fb_system_root=""
for d in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0; do
  if [ -f "$d/plugins/libEngine12.so" ]; then kolmira_fb_system_root="$d"; break; fi
done
if [ -z "$kolmira_fb_system_root" ]; then
  echo "10-firebird-embedded: Firebird 3 embedded engine not found (firebird3.0-server-core)" >&2
  return 1
fi

export FIREBIRD="$KOLMIRA_TEST_ROOT/firebird"
export FIREBIRD_LOCK="$KOLMIRA_TEST_ROOT/firebird-lock"
mkdir -p "$FIREBIRD/intl" "$FIREBIRD/plugins" "$FIREBIRD_LOCK"
cp "$kolmira_fb_system_root/intl/libfbintl.so" "$FIREBIRD/intl/"
cp -L "$kolmira_fb_system_root/intl/fbintl.conf" "$FIREBIRD/intl/"
for f in "$kolmira_fb_system_root"/plugins/*.so; do ln -s "$f" "$FIREBIRD/plugins/"; done
cp -L "$kolmira_fb_system_root/firebird.msg" "$FIREBIRD/"
cp -L "$kolmira_fb_system_root/plugins.conf" "$FIREBIRD/" 2>/dev/null || true
cat > "$FIREBIRD/firebird.conf" <<'CONF'
Providers = Remote,Engine12
ServerMode = SuperClassic
RemoteBindAddress = 127.0.0.1
UdfAccess = None
CONF
unset kolmira_fb_system_root

# Tests that need the embedded engine look for this.
export KOLMIRA_FB_EMBEDDED=1
