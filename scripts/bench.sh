#!/usr/bin/env bash
# Builds the benchmarks optimised (Release, tests off) into build-release/
# and runs every one of them. Arguments go to each benchmark, e.g.
#   scripts/bench.sh --benchmark_filter=Prints
# BUILD_DIR picks another build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DPREVIEW_TESTS=OFF -DPREVIEW_BENCHMARKS=ON
for bench in "$build"/bench/*/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
