#!/usr/bin/env bash
# Sets up a fresh machine, checks that the code follows .clang-format, then one step after the
# other:
#   - builds every test under AddressSanitizer and UndefinedBehaviorSanitizer and runs them;
#   - builds the fuzz targets with clang and fuzzes each for 10 seconds from its seeds
#     (scripts/fuzz.sh --all, at a lower priority); a crash fails the run;
#   - builds the tests that start threads again under ThreadSanitizer and runs those (label tsan);
#   - builds every test without sanitizers and runs them all: the tests that measure the
#     system's allocator, which the sanitizers replace, run there.
#
# LUNEDRA_JOBS caps the cores of the whole run (default: all of them): each step builds with,
# runs tests on or fuzzes on that many at most, and no two steps overlap.
set -euo pipefail
cd "$(dirname "$0")"
jobs="${LUNEDRA_JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || {
  echo "LUNEDRA_JOBS must be a number of cores, not '$jobs'" >&2
  exit 2
}
# cmake --build and ctest read these, presets included; the scripts read LUNEDRA_JOBS.
export LUNEDRA_JOBS="$jobs" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$jobs"
./scripts/setup.sh
./scripts/check_format.sh

cmake --preset test
cmake --build --preset test
ctest --preset test

mkdir -p build
fuzz_log=build/fuzz-all.log
if nice -n 10 ./scripts/fuzz.sh --all 10 >"$fuzz_log" 2>&1; then
  grep ', no fault$' "$fuzz_log"
else
  echo "Fuzzing failed; the end of $fuzz_log:" >&2
  tail -n 80 "$fuzz_log" >&2
  exit 1
fi

cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan

cmake --preset plain
cmake --build --preset plain
ctest --preset plain
