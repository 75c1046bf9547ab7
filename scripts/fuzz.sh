#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/
# and runs each for a while, one after the other.
#   scripts/fuzz.sh [SECONDS [TARGET...]]   default 600 seconds, every target
# FENK_FUZZ_DIR names another build directory (scripts/test.sh's smoke run).
# The corpus grows in build-fuzz/corpus/TARGET; an input that crashes is
# written to build-fuzz/crashes/TARGET/ and the script ends with status 1.
# Keep a crash as tests/fuzz/regressions/TARGET/NAME once it is fixed: the
# fuzz_replay_TARGET tests replay it in the ordinary builds. The targets
# work in a scratch directory of their own, so every path given them is
# absolute.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(store setup dropfile terminal dbase)
dir="$root/${FENK_FUZZ_DIR:-build-fuzz}"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DFENK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target fuzz_all >/dev/null
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"; crashes="$dir/crashes/$t"; log="$dir/fuzz-$t.log"
  mkdir -p "$corpus" "$crashes"
  regressions=()
  [ -d "tests/fuzz/regressions/$t" ] && regressions=("$root/tests/fuzz/regressions/$t")
  set +e
  "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "$dir/tests/fuzz/seeds/$t" "${regressions[@]}" >"$log" 2>&1
  code=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  if [ "$code" = 0 ]; then
    echo "fuzz $t: ${execs:-?} executions in ${seconds} s, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}"
  else
    echo "fuzz $t: FAILED after ${execs:-?} executions (exit $code); input in $crashes/, log in $log"
    grep -E 'ERROR: |runtime error|SUMMARY' "$log" | head -5 || true
    status=1
  fi
done
exit "$status"
