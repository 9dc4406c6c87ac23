#!/usr/bin/env bash
# Benchmark: opening the filter dialog and the record dialog (their lists and
# dates read from the whole table) on a fuellings table of 1,000,000 rows,
# side by side with isql-fb running the same selects. Target: each dialog at
# most 1.5 times isql's time. Both use the embedded engine. The table is the
# one of the store benchmark, made once and kept in build/bench-store
# (KOLMIRA_BENCH_DIR).
#   bash bench/dialogs/run.sh [runs]
#
# Measured here (median of 7 runs, twice, on a shared and busy machine): the
# filter dialog 2.9 s and 2.7 s against isql-fb's 2.9 s and 3.2 s (ratios
# 1.01 and 0.84; in-process 1.9 to 2.6 s), the record dialog 3.2 s and 3.0 s
# against 2.4 s and 3.6 s (ratios 1.33 and 0.82; in-process 2.1 to 2.8 s).
# Both dialogs take well over a second to come up on a million rows: every
# "select distinct" reads the whole table and sorts it (0.5 to 0.7 s each,
# three for the filter and four for the record dialog), and "select
# max(DataGodz)" reads it too (0.36 s), as the table has an ascending index
# on DATAGODZ only. That is the statements' own cost, the same in isql-fb.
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
