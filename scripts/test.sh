#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and runs the whole test suite.
# Tests never see the user's settings or keyring: HOME and the XDG folders
# point at a temporary folder, and the suite runs in a private D-Bus session
# with its own Secret Service keyring.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
KELVANE_CMAKE_ARGS="-DKELVANE_WERROR=ON ${KELVANE_CMAKE_ARGS:-}" bash "$root/scripts/build.sh"
build="${KELVANE_BUILD_DIR:-$root/build}"

if [ -f "$root/tests/conformance/package.json" ]; then
  (cd "$root/tests/conformance" && npm ci --no-audit --no-fund --silent)
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
export QT_QPA_PLATFORM=offscreen
# Tests name the proxies their requests see; one of the machine's would
# send the loopback requests elsewhere.
unset http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY

exec dbus-run-session -- bash "$root/scripts/run-tests-in-session.sh" "$build" "$@"
