#!/usr/bin/env bash
# Configures and builds Kelvane into ./build (or $KELVANE_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVANE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KELVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
