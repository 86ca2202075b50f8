#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: an optimised
# g++ build (all tests, the GL ones on Mesa's software renderer), then a clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer (the CPU tests;
# the software GL driver and the JVM are not built for the sanitizers).
# Both builds treat warnings as errors. Then the code with processor-specific
# paths or floating-point sensitivity is cross-built for 64-bit ARM, the
# phones' processor, and its tests run under QEMU. Then the fuzz targets, built
# optimised with the same sanitizers, each run a short smoke from their seeds
# (a crash fails and prints its reproducer's path), and a short soak plays a
# random host session on the optimised build, paced and unpaced. Longer runs
# by hand: scripts/fuzz.sh SECONDS, scripts/soak.sh FRAMES.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh" "$root/build" -DPREVIEW_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

CC=clang CXX=clang++ "$root/scripts/setup.sh" "$root/build-asan" \
  -DCMAKE_BUILD_TYPE=Debug -DPREVIEW_SANITIZE=ON -DPREVIEW_BENCHMARKS=OFF -DPREVIEW_WERROR=ON
(cd "$root/build-asan" && \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" -L cpu --timeout 900)

"$root/scripts/arm64.sh" "$root/build-arm64"

"$root/scripts/fuzz.sh" 20
PREVIEW_SOAK_BUILD="$root/build" "$root/scripts/soak.sh" 100000 20000
