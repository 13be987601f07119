#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and starts it. Without a display it
# starts a virtual one (Xvfb) and says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
app="${KELVANE_BUILD_DIR:-$root/build}/src/kelvane"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Kelvane under a virtual display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app"
fi
exec "$app"
