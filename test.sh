#!/usr/bin/env bash
# Sets up a fresh machine, checks that the code follows .clang-format, builds every test under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them; then builds the tests that
# start threads again under ThreadSanitizer and runs those (ctest label tsan). Beside the test
# build, the fuzz targets are built with clang and each fuzzes for 10 seconds from its seeds
# (scripts/fuzz.sh --all); a crash there fails the run too.
#
# LUNEDRA_JOBS caps the cores used for building and for running tests (default: all of them).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/check_format.sh
jobs="${LUNEDRA_JOBS:-$(nproc)}"
# cmake --build and ctest read these, presets included.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$jobs"

# In a session of its own (so that it can be stopped whole if this script ends early) and at a
# lower priority, so that it takes the cores the test build and the tests leave idle.
mkdir -p build
fuzz_log=build/fuzz-all.log
setsid nice -n 10 ./scripts/fuzz.sh --all 10 >"$fuzz_log" 2>&1 &
fuzz_pid=$!
trap 'kill -- -"$fuzz_pid" 2>/dev/null || true' EXIT

cmake --preset test
cmake --build --preset test
ctest --preset test

if wait "$fuzz_pid"; then
  trap - EXIT
  grep ', no fault$' "$fuzz_log"
else
  echo "Fuzzing failed; the end of $fuzz_log:" >&2
  tail -n 80 "$fuzz_log" >&2
  exit 1
fi

cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
