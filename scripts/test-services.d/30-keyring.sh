# Sourced by scripts/with-test-services.sh: a private session bus with a Secret
# Service (gnome-keyring), so the database password store of the register runs
# for real and never touches the user's own keyring. The keyring lives in the
# private XDG_DATA_HOME and is unlocked with a throwaway password.
mapfile -t _kolmira_bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS="${_kolmira_bus[0]}"
KOLMIRA_DBUS_PID="${_kolmira_bus[1]}"
on_exit 'kill "$KOLMIRA_DBUS_PID" 2>/dev/null'
unset _kolmira_bus
printf 'kolmira-test-keyring' \
  | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
KOLMIRA_KEYRING_PID=$!
on_exit 'kill "$KOLMIRA_KEYRING_PID" 2>/dev/null'
_kolmira_tries=100
until dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
  _kolmira_tries=$((_kolmira_tries - 1))
  if [ "$_kolmira_tries" -le 0 ]; then
    echo "30-keyring: the Secret Service did not appear on the private bus" >&2
    break
  fi
  sleep 0.1
done
unset _kolmira_tries
