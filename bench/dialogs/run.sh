#!/usr/bin/env bash
# Benchmark: opening the filter dialog and the record dialog (their lists and
# dates read from the whole table) on a fuellings table of 1,000,000 rows,
# side by side with isql-fb running the same selects. Target: each dialog at
# most 1.5 times isql's time. Both use the embedded engine. The table is the
# one of the store benchmark, made once and kept in build/bench-store
# (KOLMIRA_BENCH_DIR).
#   bash bench/dialogs/run.sh [runs]
#
# Measured here (median of 7 runs on a shared machine): the filter dialog
# 2.90 s against isql-fb's 2.72 s (ratio 1.06; in-process, from the command
# to the painted dialog, 2.03 s against isql's 1.98 s of selects: 1.02), the
# record dialog 3.07 s against 2.88 s (ratio 1.07; 2.16 s against 2.14 s:
# 1.01). Earlier runs on the busy machine, with the windowing's first start
# counted in the dialog's time, gave ratios from 0.8 to 1.6.
# Both dialogs take well over a second to come up on a million rows: every
# "select distinct" reads the whole table and sorts it (0.5 to 0.7 s each,
# three for the filter and four for the record dialog). That is the
# statements' own cost, the same in isql-fb. The filter dialog's lists are
# then sorted in the Polish alphabet, their few distinct values only.
# "select max(DataGodz)" is served by the descending index on DATAGODZ: on
# the same loaded machine (median of 5) 454 ms before that index, 1.3 ms
# with it; min(DataGodz) takes the ascending one (about 50 ms either way).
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
