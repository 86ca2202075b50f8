#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (60) from its
# committed seeds, growing a working corpus outside the source tree. A
# crash, leak, timeout or sanitizer report fails the target and prints the
# path of the input that reproduces it (run the target on that file to see
# it again). Ends with `fuzz: N passed, N failed`; exits non-zero on a failure.
#
# The targets are built optimised (RelWithDebInfo) in build-fuzz, apart
# from the Debug sanitizer build the tests use: unoptimised, the C API target
# manages a couple of inputs a second, too few for a smoke to mean anything.
# Only the targets and what they link are built.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: host_documents c_api image_decoder)
# PREVIEW_FUZZ_BUILD names another build configured with -DPREVIEW_FUZZ=ON.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(host_documents c_api image_decoder)

if [ -n "${PREVIEW_FUZZ_BUILD:-}" ]; then
  build="$PREVIEW_FUZZ_BUILD"
  cmake --build "$build" --target "${targets[@]/%/_fuzzer}" || exit 1
else
  build="$root/build-fuzz"
  CC=clang CXX=clang++ PREVIEW_TARGETS="${targets[*]/%/_fuzzer}" "$root/scripts/setup.sh" "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPREVIEW_FUZZ=ON -DPREVIEW_TESTS=OFF -DPREVIEW_BENCHMARKS=OFF -DPREVIEW_WERROR=ON || exit 1
fi

passed=0
failed=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/${target}_fuzzer"
  seeds="$root/fuzz/corpus/$target"
  work="$build/fuzz-runs/$target"
  rm -rf "$work/artifacts"
  mkdir -p "$work/corpus" "$work/artifacts"
  extra=()
  [ "$target" != image_decoder ] && extra+=(-dict="$root/fuzz/json.dict")
  log="$work/log.txt"
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$binary" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "${extra[@]}" "$work/corpus" "$seeds" >"$log" 2>&1
  status=$?
  runs="$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -1)"
  peak="$(awk '/stat::peak_rss_mb/ {print $2}' "$log" | tail -1)"
  # Slow inputs (slow-unit-*) are kept for a look but fail nothing.
  shopt -s nullglob
  reproducers=("$work"/artifacts/{crash,leak,timeout,oom}-*)
  shopt -u nullglob
  if [ $status -eq 0 ] && [ ${#reproducers[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz $target: ok, ${runs:-?} executions in ${seconds} s, 0 crashes, peak RSS ${peak:-?} MB"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FAILED (exit $status) after ${runs:-?} executions; the fuzzer's report:"
    # The first report with the top of its stack, and the one-line summary.
    grep -m1 -A10 -E '==[0-9]+==ERROR|runtime error|ERROR: libFuzzer|round trip|decoded ' "$log"
    grep -m1 '^SUMMARY' "$log"
    for r in "${reproducers[@]}"; do
      echo "fuzz $target: reproducer $r  (run: $binary $r)"
    done
    echo "fuzz $target: full log $log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
