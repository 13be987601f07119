#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and runs the whole test suite,
# then the core's tests built with AddressSanitizer and UBSan
# (scripts/test-sanitized.sh), then builds for Windows and runs the test
# programs under wine (scripts/test-windows.sh). KELVANE_SKIP_SANITIZE=1 and
# KELVANE_SKIP_WINDOWS=1 leave those parts out on a developer's machine; in
# CI (CI=true) they always run.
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

linux=0
dbus-run-session -- bash "$root/scripts/run-tests-in-session.sh" "$build" "$@" || linux=$?

sanitized=0
if [ "${KELVANE_SKIP_SANITIZE:-}" = "1" ] && [ "${CI:-}" != "true" ]; then
  echo "test: the sanitizer build and its tests were skipped (KELVANE_SKIP_SANITIZE=1)"
elif [ $# -gt 0 ]; then
  echo "test: the sanitizer build and its tests run only without arguments"
else
  bash "$root/scripts/test-sanitized.sh" || sanitized=$?
fi

windows=0
if [ "${KELVANE_SKIP_WINDOWS:-}" = "1" ] && [ "${CI:-}" != "true" ]; then
  echo "test: the Windows build and its tests under wine were skipped (KELVANE_SKIP_WINDOWS=1)"
elif [ $# -gt 0 ]; then
  # Arguments choose Linux tests (ctest -R ...); the Windows part runs whole or not at all.
  echo "test: the Windows build and its tests under wine run only without arguments"
else
  bash "$root/scripts/test-windows.sh" || windows=$?
fi
if [ "$linux" -ne 0 ] || [ "$sanitized" -ne 0 ] || [ "$windows" -ne 0 ]; then
  echo "test: failed (Linux suite exit $linux, sanitizer suite exit $sanitized, Windows suite exit $windows)"
  exit 1
fi
