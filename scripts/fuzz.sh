#!/usr/bin/env bash
# Fuzzes one parser for a while: scripts/fuzz.sh <target> [seconds, default 60]
# Targets: the fuzz/fuzz_*.cpp file names (fuzz_scene_file, fuzz_mesh_blob, fuzz_obj_import).
# The tracked seeds in fuzz/corpus/<target> are copied into a scratch corpus under
# build/fuzz/corpus/<target>, which libFuzzer grows; the tracked seeds are never written.
# Crashes are written to build/fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ ! -f "fuzz/$1.cpp" ]; then
  echo "usage: $0 <target> [seconds]; targets:" $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//') >&2
  exit 2
fi
target="$1"
seconds="${2:-60}"
./scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target"
scratch="build/fuzz/corpus/$target"
crashes="build/fuzz/crashes/$target"
mkdir -p "$scratch" "$crashes"
cp -n "fuzz/corpus/$target"/* "$scratch"/ 2>/dev/null || true
exec "build/fuzz/fuzz/$target" "$scratch" -max_total_time="$seconds" -artifact_prefix="$crashes/"
