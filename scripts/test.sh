#!/usr/bin/env bash
# Installs what is missing, builds, starts what the tests need and runs every
# test: the ordinary build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzzers for a bounded time.
#   scripts/test.sh [release|asan|fuzz ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/install-deps.sh
. scripts/env.sh

kinds=("$@")
[ "${#kinds[@]}" -gt 0 ] || kinds=(release asan fuzz)

for kind in "${kinds[@]}"; do
  scripts/build.sh "$kind"
done

export QT_QPA_PLATFORM=offscreen
# Sanitizer runtime settings for the asan and fuzz configurations. Leak checks
# are off: Qt and the Firebird client keep process-lifetime allocations.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Everything the tests need (database engine settings, the Firebird server on
# loopback, a private session bus with a keyring) is set up by
# scripts/with-test-services.sh around the test runs.
status=0
for kind in "${kinds[@]}"; do
  echo "=== tests: $kind ==="
  if ! scripts/with-test-services.sh ctest --test-dir "build/$kind" --output-on-failure \
        -j "${KOLMIRA_TEST_JOBS:-$(nproc)}"; then
    status=1
  fi
done
exit $status
