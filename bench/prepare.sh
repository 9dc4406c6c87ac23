# Sourced by a benchmark's run.sh from the project's root:
#   . bench/prepare.sh <name>
# installs what is missing, builds the release configuration and sets up the
# embedded Firebird engine, and sets `work` to the benchmark's folder for the
# databases it keeps (build/bench-<name>, or KOLMIRA_BENCH_DIR).
scripts/install-deps.sh
KOLMIRA_JOBS="${KOLMIRA_JOBS:-3}" scripts/build.sh release >/dev/null
work="${KOLMIRA_BENCH_DIR:-$PWD/build/bench-$1}"
mkdir -p "$work"
. scripts/firebird-embedded.sh "$work"
