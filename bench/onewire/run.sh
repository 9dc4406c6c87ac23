#!/usr/bin/env bash
# Benchmark: pages of a DS1996 (256 pages of 32 bytes) read and written back
# through the 1-Wire driver's C functions the way the key copier does it, a
# session for each page: the read by Read Memory byte by byte after a strong
# access, the write-back by the copier's own scratchpad write, read-back and
# copy, each byte a driver call of its own. (The copier reads each page
# twice, the second time after a plain access; one read is counted.) Every
# page on the simulated network directly, the first 32 through a DS2480B
# emulated on a pseudo-terminal in the wire's time (the serial link), beside
# the floor the wire sets for the same work (9600 bit/s characters, and time
# slots and resets at the flexible speed the driver configures: 67 us a slot
# writing 1 or reading, 65 us writing 0); and the driver's extended page read
# through the adapter beside its floor. Prints CPU and wall time per page,
# the median of the runs. Targets: at most 0.3 ms of CPU per page read on the
# direct link; the serial link within 1.3 x the wire's floor per page. The
# emulator runs in the benchmark's process, so its CPU time is counted with
# the serial link's. Then a whole copy of a full DS1996 through the copier
# window and the emulated adapter, beside the floor of the copier's timer.
#   bash bench/onewire/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
scripts/install-deps.sh
KOLMIRA_JOBS="${KOLMIRA_JOBS:-3}" scripts/build.sh release >/dev/null
build/release/bin/bench_onewire --runs "$runs"
# Through the adapter in the wire's time the copy takes minutes (about 200 s here), not seconds.
BENCH_COPY_LIMIT_MS=3600000 build/release/bin/bench_copy --runs 1 --serial
