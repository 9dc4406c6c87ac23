#!/usr/bin/env bash
# Installs what is missing, builds and runs the register (Tankora) on this
# machine's display, with everything it needs to come up without a dialog:
#  - the machine's Firebird server on loopback (started when not running),
#    the database /var/lib/kolmira/Kolmira.gdb with sample fuellings (created
#    when missing; an existing one is left as it is) and the register's own
#    database user KOLMIRA (scripts/prepare-database.sh, as root);
#  - konf.dat in the user's configuration folder naming that database and
#    user, and the user's password in the Secret Service
#    (kolmira-connection-setup; neither is changed when present);
#  - a Secret Service: the session's own when it has one (only our entry is
#    added, when missing), else a private session bus with a throwaway keyring
#    that lives as long as the program;
#  - a simulated 1-Wire port with a sample dispenser key, in the user's data
#    folder (what is already there, configuration and keys, stays).
# Run it as root or as a user with sudo rights: sudo is asked only for
# installing packages (when some are missing) and for the server and database
# steps. Everything else runs as the calling user.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
scripts/run.sh: no display to show the register on (DISPLAY is not set).
Run it in a desktop session, or on a virtual X server, for example:
    Xvfb :99 -screen 0 1280x800x24 &
    DISPLAY=:99 bash scripts/run.sh
MSG
  exit 1
fi

scripts/install-deps.sh
. scripts/env.sh
# What the run needs and nothing more (the tests and benchmarks are the test
# command's): the register, the key copier it loads (built with it), and the
# tools this script starts.
scripts/build.sh release Tankora kolmira-connection-setup onewire-key
bin="$root/build/release/bin"

# The server, the database that the parameter dialog offers by default
# (folder /var/lib/kolmira, file Kolmira.gdb) with a few rows to try the
# program out, and the register's database user; root's part prints that
# user's password, which goes on through a pipe only. The connection names
# the server as 127.0.0.1, where it listens.
db_server=127.0.0.1
db_path=/var/lib/kolmira/Kolmira.gdb
if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: the machine's Firebird server and the register's database need root: asking sudo"
fi
db_password="$(kolmira_sudo bash "$root/scripts/prepare-database.sh" "$db_path")"

# The Secret Service for the database password.
cleanups=()
cleanup() {
  local c
  for c in "${cleanups[@]}"; do eval "$c" || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

has_secret_service() {
  # No bus address and no bus socket: asking would autolaunch a bus.
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] || return 1
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

if ! has_secret_service; then
  echo "run.sh: the session has no Secret Service; starting a private session bus with a throwaway keyring"
  keyring_root="$(mktemp -d /tmp/kolmira-keyring.XXXXXX)"
  cleanups+=('rm -rf "$keyring_root"')
  mkdir -m 700 "$keyring_root/data" "$keyring_root/run"
  mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS="${bus[0]}"
  bus_pid="${bus[1]}"
  cleanups=('kill "$bus_pid" 2>/dev/null' "${cleanups[@]}")
  # The keyring and the daemon's sockets stay in the private folder; the
  # keyring's password is random and never kept.
  head -c 32 /dev/urandom | base64 | tr -d '\n' \
    | env XDG_DATA_HOME="$keyring_root/data" XDG_RUNTIME_DIR="$keyring_root/run" \
        gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring_pid=$!
  cleanups=('kill "$keyring_pid" 2>/dev/null' "${cleanups[@]}")
  # A caller without a runtime folder (a login by su or ssh without a
  # session) lends the program the private one: Qt warns without one.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$keyring_root/run"
  fi
  for _ in $(seq 100); do
    has_secret_service && break
    sleep 0.1
  done
  has_secret_service || echo "run.sh: the private keyring did not come up; the program will ask for the password" >&2
fi

# konf.dat and the password in the store. The password goes through a pipe,
# never the command line or a file. The konf.dat that earlier versions of this
# command wrote (the administrator's connection to localhost, beside the
# program or in the user's folder) is replaced: the register connects as its
# own user now.
konf_of_earlier_runs() {
  field() { printf "\\$(printf '%03o' "${#1}")%s" "$1"; head -c "$(($2 - ${#1}))" /dev/zero; }
  field localhost 100; field "$db_path" 200; field SYSDBA 50; field "" 20
}
for konf in "$bin/konf.dat" "${XDG_CONFIG_HOME:-$HOME/.config}/Kalvort/Kolmira/konf.dat"; do
  if [ -f "$konf" ] && cmp -s "$konf" <(konf_of_earlier_runs); then
    rm -f "$konf"
  fi
done
printf '%s\n' "$db_password" \
  | "$bin/kolmira-connection-setup" "$bin" "$db_server" "$db_path" "$KOLMIRA_DB_USER" \
  || echo "run.sh: the connection could not be prepared; the program will ask for it" >&2
unset db_password

# The simulated 1-Wire port: the driver's machine-wide configuration as root;
# any other user gets one of their own, since the machine-wide one names a
# folder of root's (or of another user's) that this user may not open.
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
network="$data_home/Kalvort/Kolmira/onewire/port1"
if [ -n "${KOLMIRA_ONEWIRE_CONFIG:-}" ]; then
  onewire_config="$KOLMIRA_ONEWIRE_CONFIG"
elif [ "$(id -u)" -eq 0 ]; then
  onewire_config=/etc/kolmira/onewire.conf
else
  onewire_config="${XDG_CONFIG_HOME:-$HOME/.config}/Kalvort/onewire.conf"
  export KOLMIRA_ONEWIRE_CONFIG="$onewire_config"
fi
ONEWIRE_KEY_TOOL="$bin/onewire-key" scripts/setup-simulated-port.sh --keep "$network" "$onewire_config" >/dev/null

"$bin/Tankora" "$@"
