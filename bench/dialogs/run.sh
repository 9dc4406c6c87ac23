#!/usr/bin/env bash
# Benchmark: opening the filter dialog and the record dialog (their lists and
# dates read from the whole table) on a fuellings table of 1,000,000 rows,
# side by side with isql-fb running the same selects. Target: each dialog at
# most 1.5 times isql's time. Both use the embedded engine. The table is the
# one of the store benchmark, made once and kept in build/bench-store
# (KOLMIRA_BENCH_DIR).
#   bash bench/dialogs/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
. bench/prepare.sh store
. bench/fuellings-table.sh

# The dialogs run offscreen.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/run}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

big="$(make_table 1000000)"
build/release/bin/bench_dialogs "$big" --runs "$runs"
