#!/usr/bin/env bash
# Installs what is missing, builds and runs the register (Tankora).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/env.sh
scripts/build.sh release
exec build/release/bin/Tankora "$@"
