#!/usr/bin/env bash
# Installs what building Kelvane for Windows and running its tests under wine
# need on Debian 12: the MinGW-w64 compilers with POSIX threads (C++20
# coroutines and std::thread), wine, NSIS for the installer, and the Linux
# Qt tools the cross build runs (moc, rcc, qmltyperegistrar, qsb). The Qt,
# OpenSSL, QCoro, QtKeychain and SQLite libraries for Windows come from the
# kit (scripts/windows/kit.sh), not from Debian.
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix
  wine64 wine
  nsis
  qt6-base-dev-tools qt6-declarative-dev-tools qt6-shader-baker qt6-shadertools-dev
  cmake ninja-build openssl xz-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "windows setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
