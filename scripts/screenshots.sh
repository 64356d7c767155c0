#!/usr/bin/env bash
# Makes screenshots of the program's windows: runs the end-to-end test, which draws a scene,
# renders it and saves it on a virtual X server, and copies the pictures it took into a folder:
# main_window.png, frame_buffer.png, geometry.png, material_editor.png, render_settings.png,
# and the rendered image it saved, render.png.
#   scripts/screenshots.sh [folder]    (default build/screenshots)
# Builds the test preset's end-to-end test first (set up by scripts/setup.sh).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
target="$(realpath -m "${1:-$repo/build/screenshots}")"
cd "$repo"
./scripts/setup.sh
cmake --preset test > /dev/null
cmake --build --preset test --target app_program_e2e_test
run="$repo/build/test/e2e_screenshots"
status=0
LUNEDRA_E2E_OUTPUT="$run" build/test/tests/app/app_program_e2e_test || status=$?
mkdir -p "$target"
cp "$run"/screenshots/*.png "$run"/work/render.png "$target"/ 2> /dev/null || true
if [ "$status" -ne 0 ]; then
  echo "the end-to-end test failed (status $status); its pictures so far are in $target" >&2
  exit "$status"
fi
echo "screenshots in $target"
