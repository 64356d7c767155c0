#!/usr/bin/env bash
# Sets up a fresh machine, builds the optimised program and starts it; arguments go to the
# program (the first names a scene file to open).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake --preset release
cmake --build --preset release --target lunedra -j "$(nproc)"
exec build/release/app/lunedra "$@"
