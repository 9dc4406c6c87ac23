#!/usr/bin/env bash
# Benchmark: opening the fuellings list (dstTankowania) on a table of 1,000,000
# rows and reading its first 1000 rows in DATAGODZ order, side by side with
# isql-fb running the same select for the same rows; then the same on a table
# of 10,000 rows, to show that memory does not grow with the table. Target:
# the list at most 1.5 times isql's time. Both use the embedded engine.
# The tables are made once and kept in build/bench-store (KOLMIRA_BENCH_DIR).
#   bash bench/store/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
. bench/prepare.sh store

. bench/fuellings-table.sh

big="$(make_table 1000000)"
small="$(make_table 10000)"
build/release/bin/bench_store "$big" --rows 1000 --runs "$runs"
build/release/bin/bench_store "$small" --rows 1000 --runs "$runs"
