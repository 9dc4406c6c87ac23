#!/usr/bin/env bash
# Benchmark: the HTML report and the printed report's PDF of a list of
# 100,000 fuellings (the whole table in date order), the HTML beside a plain
# loop that fetches the same rows and writes the same bytes (target: at most
# 3 times), the PDF's pages per second and the peak memory of each side. The
# table is made once and kept in build/bench-reports (KOLMIRA_BENCH_DIR).
#   bash bench/reports/run.sh [runs]
#
# Measured here (median of 3 runs on a shared machine): the HTML report
# 3.03 s against the plain loop's 2.45 s (ratio 1.24), peak memory 30 MB
# against 48 MB (the loop holds the report's lines); the PDF 2128 pages in
# 26.9 s, 79 pages per second, peak memory 36 MB. Both sides spend most of
# their time fetching the rows in date order from the engine.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-3}"
. bench/prepare.sh reports
. bench/fuellings-table.sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/run}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

table="$(make_table 100000)"
build/release/bin/bench_reports "$table" --runs "$runs"
