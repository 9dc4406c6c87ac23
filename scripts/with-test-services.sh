#!/usr/bin/env bash
# Runs a command with what the tests need around it:
#  - a private HOME and XDG folders, so no test touches the user's own files,
#    and a UTF-8 locale;
#  - every hook in scripts/test-services.d/ (sourced in name order): the
#    Firebird engine settings and server, a private session bus with a
#    keyring, ...
# Hooks export what the tests need and register their clean-up with on_exit.
# Usage: scripts/with-test-services.sh <command> [args...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"

cleanups=()
on_exit() { cleanups=("$1" "${cleanups[@]}"); }
run_cleanups() {
  local c
  for c in "${cleanups[@]}"; do eval "$c" || true; done
}
trap run_cleanups EXIT

export KOLMIRA_TEST_ROOT="$(mktemp -d /tmp/kolmira-test.XXXXXX)"
on_exit 'rm -rf "$KOLMIRA_TEST_ROOT"'

# Text in the tests' processes (isql's input, file names) is UTF-8 whatever
# the caller's locale is; a login without LANG would give ASCII.
unset LANGUAGE
export LC_ALL=C.UTF-8

export HOME="$KOLMIRA_TEST_ROOT/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$KOLMIRA_TEST_ROOT/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

for hook in "$here"/test-services.d/*.sh; do
  [ -e "$hook" ] || continue
  . "$hook"
done

set +e
"$@"
status=$?
set -e
exit $status
