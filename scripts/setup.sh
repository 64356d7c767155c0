#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quick when they are all there.
# Needs Debian 12 or Ubuntu 22.04 or later, the network, and root (or sudo) when something is
# missing.
#   --bench-embree  also installs Embree 3 for bench_raycast's comparison
#                   (-DLUNEDRA_BENCH_EMBREE=ON); benchmarks only, never the program
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config clang-format
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-image-formats-plugins
  libgl-dev libegl-dev libgl1-mesa-dri libopengl-dev libegl1 libegl-mesa0 libxcb1-dev
  libcurl4-openssl-dev libgif-dev
  libssl-dev
  fonts-liberation2 fonts-dejavu-core
  xvfb xauth x11-utils
  xdotool
)

for arg in "$@"; do
  case "$arg" in
    --bench-embree) PACKAGES+=(libembree-dev) ;;
    *)
      echo "usage: $0 [--bench-embree]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
