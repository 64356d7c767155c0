#!/usr/bin/env bash
# Sets up a fresh machine, builds every test under the sanitizers and runs them.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake --preset test
cmake --build --preset test -j "$(nproc)"
ctest --preset test
