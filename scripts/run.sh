#!/usr/bin/env bash
# The main job: builds, then shows the preview with the built-in test rig and
# the sample pages, in a window where there is a display, otherwise rendered
# headless to PNG files in out/, followed by the look book, out/lookbook.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
assets="$root/build/assets"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$root/build/apps/viewer/preview-viewer" ]; then
  # A display that cannot be reached makes the viewer give up at once; the
  # headless render below takes over then.
  if "$root/build/apps/viewer/preview-viewer" --assets "$assets" "$@"; then exit 0; fi
  echo "The viewer could not open a window; rendering headless instead." >&2
fi
mkdir -p "$root/out"
"$root/build/apps/render/preview-render" --assets "$assets" --out "$root/out" \
  --frames 420 --every 30 --tap-every 45 "$@"
exec "$root/build/apps/lookbook/preview-lookbook" --assets "$assets" --out "$root/out/lookbook.png"
