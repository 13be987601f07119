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
missing=()
for p in nsis 7zip; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "check-installer: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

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
