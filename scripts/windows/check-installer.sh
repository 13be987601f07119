#!/usr/bin/env bash
# Makes the Windows installer from a Windows build with CPack's NSIS
# generator and checks it: its contents against what the program loads, and
# an installation and removal under wine (tests/packaging/tst_installer.py).
#   scripts/windows/check-installer.sh [BUILD]   (default: build-windows/)
# The installer is left in BUILD/installer/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-${KELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}}" && pwd)"

# NSIS makes the installer, 7-Zip takes it apart again.
bash "$(dirname "$0")/../install-missing.sh" check-installer nsis 7zip


cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
kit="$(cache_value KELVANE_WINDOWS_KIT_DIR)"
objdump="$(cache_value CMAKE_OBJDUMP)"
out="$build/installer"
rm -rf "$out"
cpack -G NSIS --config "$build/CPackConfig.cmake" -B "$out" >"$build/installer.log" 2>&1 \
  || { cat "$build/installer.log" >&2; exit 1; }
installer="$(ls "$out"/kelvane-*-win64.exe)"
echo "check-installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"
exec python3 "$root/tests/packaging/tst_installer.py" --installer "$installer" --source-dir "$root" \
  --qml-import-path "$kit/qt6-mingw/qml" --qmlimportscanner /usr/lib/qt6/libexec/qmlimportscanner \
  --objdump "$objdump"
