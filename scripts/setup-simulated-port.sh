#!/usr/bin/env bash
# Sets up a simulated 1-Wire port for the register and lays a sample
# dispenser key on it, for machines without an adapter.
#   scripts/setup-simulated-port.sh [--keep] <network-folder> [config-path]
# The port is port 1 of port type 1 in the 1-Wire driver's configuration
# (config-path, else $KOLMIRA_ONEWIRE_CONFIG, else /etc/kolmira/onewire.conf);
# the folder gets the adapter's identity chip and a DS1996 key holding a
# dispenser's header and 20 fuelling records (laid anew on every call).
# With --keep, what is already there stays: an existing configuration is not
# changed, and the sample key is laid only when the folder holds no key but
# the adapter's chip.
# The onewire-key tool is taken from $ONEWIRE_KEY_TOOL, else build/release/bin.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
keep=0
if [ "${1:-}" = "--keep" ]; then keep=1; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [--keep] <network-folder> [config-path]" >&2; exit 2; }
network="$1"
tool="${ONEWIRE_KEY_TOOL:-$here/build/release/bin/onewire-key}"
[ -x "$tool" ] || { echo "$0: $tool not found; build first (scripts/build.sh release)" >&2; exit 1; }

config_args=()
[ $# -ge 2 ] && config_args=(--config "$2")
config="${2:-${KOLMIRA_ONEWIRE_CONFIG:-/etc/kolmira/onewire.conf}}"
if [ "$keep" -eq 0 ] || [ ! -e "$config" ]; then
  "$tool" setup-port "$network" "${config_args[@]}" --type 1 --port 1 >/dev/null
fi

if [ "$keep" -eq 1 ]; then
  mkdir -p "$network"
  for key in "$network"/*.key; do
    case "$(basename "$key")" in 81-*) continue ;; esac
    [ -e "$key" ] && exit 0
  done
fi
key="$("$tool" create "$network" DS1996 --serial 000001234567 --force)"
"$tool" fill-dispenser "$key" --designation "DYST01" --number "0012345" --records 20 --seed 7 \
    --start 2024-03-04T06:30
echo "$key"
