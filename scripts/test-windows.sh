#!/usr/bin/env bash
# Builds Kelvane for Windows and runs its test programs under wine64,
# ending with one line "N passed, N failed, N skipped" (test functions as
# QtTest counts them, failures listed in scripts/windows/known-failures.txt
# left out while their probes still show the wine behaviour). Installs what
# is missing first. Extra arguments go to the runner (-R REGEX, --jobs N).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}"
bash "$root/scripts/windows/build.sh"
# The HTTPS tests' certificates, made by the host's openssl.
bash "$root/scripts/windows/make-test-ca.sh" "$build/test-ca"
bash "$root/scripts/windows/check-installer.sh" "$build"
exec python3 "$root/scripts/windows/run-wine-tests.py" "$build" \
  --kit "${KELVANE_WINDOWS_KIT_DIR:-$build/kit}" \
  --known "$root/scripts/windows/known-failures.txt" "$@"
