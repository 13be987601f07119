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

bash "$(dirname "$0")/../install-missing.sh" "windows setup" "${PACKAGES[@]}"

