#!/usr/bin/env bash
# Builds paper_bench optimised (Release, tests off) and runs it: the curve
# lookup, paging and shader-style vector benchmarks. Extra arguments go to
# the benchmark (e.g. --benchmark_filter=ShaderTypes). BUILD_DIR picks the
# build folder (default build-release/ in the repo, which git ignores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DPREVIEW_TESTS=OFF -DPREVIEW_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target paper_bench
"$build/bench/paper/paper_bench" "$@"
