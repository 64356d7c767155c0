#!/usr/bin/env bash
# Sets up a fresh machine, builds the optimised program and starts it; arguments go to the
# program (the first names a scene file to open).
#
# LUNEDRA_JOBS caps the cores used for building (default: all of them).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake --preset release
cmake --build --preset release --target lunedra -j "${LUNEDRA_JOBS:-$(nproc)}"
exec build/release/app/lunedra "$@"
