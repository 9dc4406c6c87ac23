#!/usr/bin/env bash
# Configures and builds one configuration of the project: everything, or
# only the targets named after the kind (and what they need).
#   scripts/build.sh [release|asan|fuzz] [target...]     (default: release)
# Build folders: build/release, build/asan, build/fuzz.
# KOLMIRA_FUZZ_SECONDS: how long each fuzzer runs in the fuzz tests (30).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"
[ $# -gt 0 ] && shift
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
jobs="${KOLMIRA_JOBS:-$(nproc)}"
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DKOLMIRA_SANITIZE=ON -DKOLMIRA_BUILD_BENCH=OFF) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=Debug -DKOLMIRA_FUZZ=ON
                 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
                 -DKOLMIRA_FUZZ_SECONDS="${KOLMIRA_FUZZ_SECONDS:-30}") ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
# CMake runs only for a new build folder or other options: after that the
# build itself runs it again when a CMakeLists.txt (or a globbed folder)
# changed.
stamp="build/$kind/.configured-with"
if [ ! -f "build/$kind/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${args[*]}" ]; then
  cmake -S . -B "build/$kind" -G Ninja "${args[@]}" >/dev/null
  printf '%s' "${args[*]}" >"$stamp"
fi
cmake --build "build/$kind" -j "$jobs" "${targets[@]}"
