#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: when everything is present it returns after a quick check.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ ninja-build pkg-config
  clang-14 libclang-rt-14-dev llvm-14
  # Qt 6
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libqt6opengl6-dev
  # the banner pages' web engine (renders in its own sandboxed processes)
  qt6-webengine-dev
  # Qt's own texts in Polish (standard buttons, file and print dialogs)
  qt6-translations-l10n
  # X11 connection of the waiting window's animation thread
  libxcb1-dev
  # Firebird: client library and headers, embedded engine, isql, server
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # protected store for the database password
  qtkeychain-qt6-dev gnome-keyring libsecret-1-0 dbus dbus-x11 dbus-daemon
  # running and looking at the program without a desktop
  xvfb xauth fonts-dejavu-core poppler-utils
  # the desktop's opener, through which the register opens its HTML report and manual
  xdg-utils
  # misc tools used by scripts
  util-linux procps iproute2 netcat-openbsd
)

# One query of the package database for all of them (a package it does not
# know is left out of its answer, and so counts as missing).
declare -A installed=()
while IFS=$'\t' read -r status name; do
  if [ "$status" = "install ok installed" ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Status}\t${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

. "$(dirname "$0")/env.sh"

# The server package asks for its administrator's (SYSDBA's) password when it
# is first installed: give it a random one, which its set-up keeps in
# /etc/firebird/3.0/SYSDBA.password (root only), where the scripts read it.
# Where its set-up cannot start the server (no service manager), it sets no
# password; scripts/firebird-server.sh then gives the server a random one.
# The answer goes to debconf on standard input; an installed server's
# password is never touched.
first_server_install=0
for p in "${missing[@]}"; do
  [ "$p" = firebird3.0-server ] && first_server_install=1
done
if [ "$first_server_install" -eq 1 ]; then
  printf 'firebird3.0-server shared/firebird/sysdba_password/first_install password %s\n' \
    "$(kolmira_random_password)" | kolmira_sudo debconf-set-selections
  echo "firebird3.0-server shared/firebird/enabled boolean false" | kolmira_sudo debconf-set-selections || true
fi

kolmira_sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
kolmira_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

if [ "$first_server_install" -eq 1 ]; then
  # The answer is not needed any more.
  echo "RESET shared/firebird/sysdba_password/first_install" \
    | kolmira_sudo debconf-communicate firebird3.0-server >/dev/null 2>&1 || true
fi
