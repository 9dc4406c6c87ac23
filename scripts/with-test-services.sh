#!/usr/bin/env bash
# Runs a command with what the tests need around it:
#  - a private HOME and XDG folders, so no test touches the user's own files;
#  - a private D-Bus session with an unlocked gnome-keyring (Secret Service);
#  - the Firebird embedded engine configured (private root, lock folder);
#  - a Firebird server on loopback for the connection tests.
# Usage: scripts/with-test-services.sh <command> [args...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"

export KOLMIRA_TEST_ROOT="$(mktemp -d /tmp/kolmira-test.XXXXXX)"
trap 'rm -rf "$KOLMIRA_TEST_ROOT"' EXIT

export HOME="$KOLMIRA_TEST_ROOT/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$KOLMIRA_TEST_ROOT/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# Hooks for further services; each file there is sourced in name order and may
# export variables for the tests.
for hook in "$here"/test-services.d/*.sh; do
  [ -e "$hook" ] || continue
  . "$hook"
done

exec "$@"
