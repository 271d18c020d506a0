#!/bin/sh
# Installs what the benchmarks need, builds them in Release and runs both:
# the scene JSON benchmark (bench/scene_json_bench.cc; arguments go to it,
# its own defaults otherwise), then the end-to-end export
# benchmark (bench/export_bench.cc) in the test sandbox, which needs root
# (ZELVO_BENCH_ROUNDS, ZELVO_BENCH_SIZES: see that file), once with the
# documents on the sandbox's tmpfs and once on the build tree's file system.
# SKIP_DEPS=1 skips the packages.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build=${ZELVO_BENCH_BUILD_DIR:-$top/build-bench}

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BENCHMARKS=ON
cmake --build "$build" -j "$jobs" --target scene_json_bench export_bench
"$build/bench/scene_json_bench" "$@"
export GTEST_BRIEF=1
"$top/tests/sandbox/run-in-sandbox.sh" --build-dir "$build" "$build/bench/export_bench"
ZELVO_BENCH_DIR="$build/bench-documents" \
  "$top/tests/sandbox/run-in-sandbox.sh" --build-dir "$build" "$build/bench/export_bench"
rm -rf "$build/bench-documents"
