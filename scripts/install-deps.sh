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
  # X11 connection of the waiting window's animation thread
  libxcb1-dev
  # Firebird: client library and headers, embedded engine, isql, server
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # protected store for the database password
  qtkeychain-qt6-dev gnome-keyring libsecret-1-0 dbus dbus-x11 dbus-daemon
  # running and looking at the program without a desktop
  xvfb xauth fonts-dejavu-core poppler-utils
  # misc tools used by scripts
  util-linux procps iproute2 netcat-openbsd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The server package asks for the SYSDBA password at install time; give it the
# project's local default so the install runs unattended (it is a setting, see
# scripts/env.sh, and only ever listens on loopback).
. "$(dirname "$0")/env.sh"
echo "firebird3.0-server shared/firebird/sysdba_password/first_install password ${KOLMIRA_SYSDBA_PASSWORD}" \
  | $SUDO debconf-set-selections
echo "firebird3.0-server shared/firebird/enabled boolean false" | $SUDO debconf-set-selections || true

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
