#!/usr/bin/env bash
# Builds everything from scratch and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build; extra=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; extra=(-DFENK_SANITIZE=ON -DFENK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
rm -rf "$dir"
cmake -S . -B "$dir" -G Ninja "${extra[@]}"
cmake --build "$dir"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j2
# The fuzz targets (clang, libFuzzer) a few seconds each: they build, take
# their seeds and find nothing at once. scripts/fuzz.sh runs them for long.
if [ "$dir" = build ]; then
  rm -rf build-fuzz-smoke
  FENK_FUZZ_DIR=build-fuzz-smoke scripts/fuzz.sh 5
fi
