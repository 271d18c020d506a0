#!/bin/sh
# Builds everything and runs every test: a normal build, then the unit and
# end-to-end tests again under AddressSanitizer and LeakSanitizer, then a
# short run of each fuzz target (scripts/fuzz.sh; FUZZ_SECONDS per target).
# Needs root (the end-to-end tests run in a private mount namespace).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
fi

build() {
  dir=$1
  shift
  cmake -S "$top" -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The normal build also builds the benchmarks (not timed here: scripts/bench.sh).
build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BENCHMARKS=ON
ASAN_OPTIONS=detect_leaks=1 build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON -DZELVO_BENCHMARKS=OFF
"$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
