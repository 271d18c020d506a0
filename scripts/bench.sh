#!/bin/sh
# Installs the benchmark's packages, builds the Release benchmark (bench/) and
# runs it. Arguments go to the benchmark (default: five repetitions, medians
# only). SKIP_DEPS=1 skips the packages; otherwise run as root.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build=${ZELVO_BENCH_BUILD_DIR:-$top/build-bench}

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    libbenchmark-dev nlohmann-json3-dev rapidjson-dev
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BENCHMARKS=ON
cmake --build "$build" -j "$jobs" --target scene_json_bench
[ $# -gt 0 ] || set -- --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
exec "$build/bench/scene_json_bench" "$@"
