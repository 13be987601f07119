#!/usr/bin/env bash
# Builds Kelvane for 64-bit Windows into ./build-windows (or
# $KELVANE_WINDOWS_BUILD_DIR) with MinGW-w64 and the Windows kit, warnings
# as errors as on Linux. Installs what is missing and unpacks the kit first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}"
bash "$root/scripts/windows/setup.sh"
kit="${KELVANE_WINDOWS_KIT_DIR:-$build/kit}"
bash "$root/scripts/windows/kit.sh" "$kit"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DKELVANE_WINDOWS_KIT_DIR="$kit" \
  -DKELVANE_WERROR=ON ${KELVANE_WINDOWS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
