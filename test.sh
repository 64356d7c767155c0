#!/usr/bin/env bash
# Sets up a fresh machine, builds every test under the sanitizers and runs them; then builds
# the subjects that run threads of their own again under ThreadSanitizer and runs those
# (ctest label tsan).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake --preset test
cmake --build --preset test -j "$(nproc)"
ctest --preset test
cmake --preset tsan
cmake --build --preset tsan --target tsan_tests -j "$(nproc)"
ctest --preset tsan
