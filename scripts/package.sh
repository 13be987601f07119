#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and makes its Debian package with
# CPack from the build's install rules. The package lands in build/package/
# (or $KELVANE_BUILD_DIR/package/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${KELVANE_BUILD_DIR:-$root/build}"
out="$build/package"
rm -f "$out"/*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
echo "package: $(ls "$out"/*.deb)"
