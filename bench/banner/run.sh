#!/usr/bin/env bash
# Benchmark: the register's own CPU while one small banner page rests in the
# banner view, against the view with no page, over the same time (60 s by
# default), each a fresh process; the busiest threads with their wakes a
# second. Target: a resting page costs at most about 100 ms of CPU a minute.
# Run as root it shows the page as the user nobody (the engine does not run
# as root).
#   bash bench/banner/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
scripts/install-deps.sh
KOLMIRA_JOBS="${KOLMIRA_JOBS:-3}" scripts/build.sh release >/dev/null
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" build/release/bin/bench_banner --seconds "$seconds"
