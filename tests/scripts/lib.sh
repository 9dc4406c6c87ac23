# Sourced by the script tests: checks that count failures and say what failed.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
check() { # check <description> <command...>
  local what="$1"; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
check_not() {
  local what="$1"; shift
  if "$@"; then fail "$what"; else pass "$what"; fi
}
# Exit status 77 tells CTest the test was skipped.
skip() { echo "SKIP: $*"; exit 77; }
finish() {
  if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}
