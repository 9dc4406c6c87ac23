#!/usr/bin/env bash
# Benchmark: the HTML report and the printed report's PDF of a list of
# 100,000 fuellings (the whole table in date order), the HTML beside a plain
# loop that fetches the same rows and writes the same bytes (target: at most
# 3 times), the PDF's pages per second and the peak memory of each side. The
# table is made once and kept in build/bench-reports (KOLMIRA_BENCH_DIR).
#   bash bench/reports/run.sh [runs]
#
# Measured here (median of 3 runs on a shared machine, two sessions): the
# HTML report 1.68 s against the plain loop's 1.72 s (ratio 0.98; an earlier
# session, before addresses were looked for only in texts that may hold one,
# 3.03 s against 2.45 s: 1.24), peak memory 29 MB against 48 MB (the loop
# holds the report's lines); the PDF 2128 pages in 18.4 s, 115 pages per
# second (79 in the earlier session), peak memory 36 MB. Both HTML sides
# spend most of their time fetching the rows in date order from the engine.
# The PDF once the reading, date and mileage were fitted to their cells (a
# smaller font, never a cut) and pages followed the device's printable area,
# against the build just before, side by side on a loaded machine, one run
# each, four pairs: 117.5/80.3, 114.9/115.1, 71.4/61.5, 90.1/102.2 pages per
# second (after, before); peak memory 37 MB against 38 MB.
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
