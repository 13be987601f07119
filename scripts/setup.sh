#!/usr/bin/env bash
# Installs what building, running and testing Kelvane needs on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qt6-qpa-plugins libqt6svg6 libqt6sql6-sqlite qt6-base-private-dev
  qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtcore qml6-module-qttest
  xdg-utils
  qcoro-qt6-dev qtkeychain-qt6-dev
  xvfb xauth dbus dbus-bin gnome-keyring libsecret-tools
  at-spi2-core python3-gi gir1.2-atspi-2.0 python3-xlib
  fonts-noto-cjk
  openssl libssl-dev ca-certificates curl
  dpkg-dev file desktop-file-utils appstream libglib2.0-bin
  e2fsprogs mount
)
# A Node.js that came from elsewhere (nvm, nodesource) already brings npm;
# Debian's npm would conflict with it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

bash "$(dirname "$0")/install-missing.sh" setup "${PACKAGES[@]}"

