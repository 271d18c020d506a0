#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a while.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 20); TARGET names as in fuzz/CMakeLists.txt
# (default: all). Each target keeps its corpus in build-fuzz/corpus/<name>
# (grown from run to run) and starts from its seed directories; an input
# that crashes is saved as build-fuzz/artifacts/<name>-crash-*, and the
# script fails. Replay one with: build-fuzz/fuzz/fuzz_<name> <file>.
set -euf
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
[ $# -gt 0 ] && shift
build=${ZELVO_FUZZ_BUILD_DIR:-$top/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cmake -S "$top" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_FUZZ=ON >/dev/null
manifest=$build/fuzz/fuzz-targets.txt
if [ ! -f "$manifest" ]; then
  echo "fuzz.sh: this clang cannot build libFuzzer targets" >&2
  exit 1
fi
cmake --build "$build" -j "$jobs" --target fuzz_all

wanted() {
  [ $# -le 1 ] && return 0
  name=$1
  shift
  for t in "$@"; do [ "$t" = "$name" ] && return 0; done
  return 1
}

mkdir -p "$build/artifacts"
tab=$(printf '\t')
failed=0
ran=0
while IFS="$tab" read -r name program dict seeds; do
  wanted "$name" "$@" || continue
  ran=$((ran + 1))
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  # Seed directories are read, never written: new inputs go to the corpus.
  seed_args=$(printf '%s' "$seeds" | tr ':' '\n')
  dict_arg=
  [ "$dict" != - ] && dict_arg=-dict=$dict
  echo "fuzz.sh: $name for ${seconds}s"
  # The seed list splits at line ends only (paths may hold blanks).
  IFS='
'
  # shellcheck disable=SC2086
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" $dict_arg "$corpus" $seed_args \
      >"$build/artifacts/$name.log" 2>&1; then
    echo "fuzz.sh: $name FAILED; see $build/artifacts/$name.log" >&2
    tail -n 40 "$build/artifacts/$name.log" >&2
    failed=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/artifacts/$name.log" | sed "s/^/  /"
  fi
  IFS=' 	
'
done <"$manifest"

if [ "$ran" -eq 0 ]; then
  echo "fuzz.sh: no such target: $*" >&2
  exit 1
fi
exit "$failed"
