#!/usr/bin/env bash
# Sets up a fresh machine, checks that the code follows .clang-format, builds every test under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them; then builds the tests that
# start threads again under ThreadSanitizer and runs those (ctest label tsan).
#
# LUNEDRA_JOBS caps the cores used for building and for running tests (default: all of them).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/check_format.sh
jobs="${LUNEDRA_JOBS:-$(nproc)}"
# cmake --build and ctest read these, presets included.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$jobs"
cmake --preset test
cmake --build --preset test
ctest --preset test
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
