#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds. Usage: scripts/setup.sh [BUILD_DIR] [extra cmake args...]
# PREVIEW_TARGETS (space-separated) builds only those targets instead of all.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libglm-dev nlohmann-json3-dev libturbojpeg0-dev libspng-dev
  libwebp-dev liblcms2-dev libexif-dev libgs-common libjpeg62-turbo-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev
  libfreetype-dev fonts-dejavu-core
  xvfb xauth
  openjdk-17-jdk-headless
)

# shellcheck source=packages.sh
source "$(dirname "$0")/packages.sh"
install_missing "${packages[@]}"

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086  # the targets are words
cmake --build "$build" ${PREVIEW_TARGETS:+--target $PREVIEW_TARGETS}
