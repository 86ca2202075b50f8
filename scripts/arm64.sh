#!/usr/bin/env bash
# Cross-builds the CPU code with processor-specific paths (the colour
# conversion's kernels) or floating-point sensitivity (the shadow fit) for
# 64-bit ARM, the phones' processor, and runs its tests under user-mode
# QEMU. Installs what is missing first: the cross compiler, QEMU, and the
# arm64 libraries the tests link, beside the host's. scripts/test.sh calls
# it after the main build. Usage: scripts/arm64.sh [BUILD_DIR [extra cmake args...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-arm64}"
shift || true

packages=(
  g++-aarch64-linux-gnu qemu-user
  liblcms2-dev:arm64 libjpeg62-turbo-dev:arm64 libturbojpeg0-dev:arm64 libspng-dev:arm64
  libwebp-dev:arm64 libexif-dev:arm64 libgtest-dev:arm64
)

# shellcheck source=packages.sh
source "$root/scripts/packages.sh"
install_missing --arch arm64 "${packages[@]}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DPREVIEW_PROCESSOR_CHECK=ON -DPREVIEW_BENCHMARKS=OFF -DPREVIEW_WERROR=ON "$@" >/dev/null
cmake --build "$build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900)
