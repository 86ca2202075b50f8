#!/usr/bin/env bash
# Builds the optimised build (as scripts/setup.sh does) and plays a seeded
# random host session through the host harness: FRAMES paced so decoding
# keeps up (1,000,000), then UNPACED_FRAMES as fast as frames go, far faster
# than the decoders (a fifth of FRAMES). Each run prints its figures (RSS
# start, peak and end; textures held; image loads pending) and fails on a
# bound or on growth over its last half. Ends with `soak: N passed, N failed`;
# exits non-zero on a failure.
#
# Usage: scripts/soak.sh [FRAMES] [UNPACED_FRAMES] [SEED]
# PREVIEW_SOAK_BUILD names an already built build folder (scripts/test.sh
# shares its own); by default build/ is built first.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
frames="${1:-1000000}"
unpaced="${2:-$((frames / 5))}"
seed="${3:-1}"

build="${PREVIEW_SOAK_BUILD:-$root/build}"
if [ -z "${PREVIEW_SOAK_BUILD:-}" ]; then
  "$root/scripts/setup.sh" "$build" || exit 1
else
  cmake --build "$build" --target preview-soak || exit 1
fi

passed=0
failed=0
if "$build/soak/preview-soak" --frames "$frames" --seed "$seed"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
if [ "$unpaced" -gt 0 ]; then
  if "$build/soak/preview-soak" --frames "$unpaced" --seed "$((seed + 1))" --unpaced; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
fi
echo "soak: $passed passed, $failed failed"
[ $failed -eq 0 ]
