#!/usr/bin/env bash
# Renders assets/icons/tray_icon.svg into assets/icons/tray_icon.ico with a
# small Qt program of ours (QtSvg to draw, Qt's icon writer to encode).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mktemp -d)"
trap 'rm -rf "$build"' EXIT
cmake -S "$root/tools/trayicon" -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/make-tray-icon" "$root/assets/icons/tray_icon.svg" "$root/assets/icons/tray_icon.ico"
