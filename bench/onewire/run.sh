#!/usr/bin/env bash
# Benchmark: every page of a DS1996 (256 pages of 32 bytes) read and written
# back through the 1-Wire driver's C functions the way the key copier does it,
# a session for each page: the read by Read Memory byte by byte after a strong
# access, the write-back by the scratchpad (write, read back, copy). Once on
# the simulated network directly and once through a DS2480B emulated on a
# pseudo-terminal (the serial link). Prints CPU and wall time per page, the
# median of the runs. Target: at most 0.3 ms of CPU per page read on the
# direct link. The emulator runs in the benchmark's process, so its CPU time
# is counted with the serial link's.
#   bash bench/onewire/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
scripts/install-deps.sh
KOLMIRA_JOBS="${KOLMIRA_JOBS:-3}" scripts/build.sh release >/dev/null
build/release/bin/bench_onewire --runs "$runs"
