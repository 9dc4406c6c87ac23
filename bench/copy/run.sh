#!/usr/bin/env bash
# Benchmark: a whole copy of a full 256-page DS1996 on the simulated 1-Wire
# network (port check, reading every page, save, reload, write-back), driven by
# the copier window's 20 ms timer. Prints the wall time beside the floor that
# the timer sets (ticks x 20 ms) and the CPU time per tick. Target: within
# 1.1 x the floor, a tick's work far below its 20 ms.
#   bash bench/copy/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-3}"
scripts/install-deps.sh
KOLMIRA_JOBS="${KOLMIRA_JOBS:-3}" scripts/build.sh release >/dev/null
build/release/bin/bench_copy --runs "$runs"
