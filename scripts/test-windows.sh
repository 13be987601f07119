#!/usr/bin/env bash
# Builds Kelvane for Windows and runs its test programs under wine64,
# ending with one line "N passed, N failed, N skipped" (test functions as
# QtTest counts them, failures listed in scripts/windows/known-failures.txt
# left out while their probes still show the wine behaviour). Installs what
# is missing first. Extra arguments go to the runner (-R REGEX, --jobs N).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}"
started=$SECONDS
bash "$root/scripts/windows/build.sh"
built=$SECONDS
# The HTTPS tests' certificates, made by the host's openssl.
bash "$root/scripts/windows/make-test-ca.sh" "$build/test-ca"
# The installer and what it holds; a failure here still lets the tests run.
installer=0
bash "$root/scripts/windows/check-installer.sh" "$build" || installer=$?
status=0
python3 "$root/scripts/windows/run-wine-tests.py" "$build" \
  --kit "${KELVANE_WINDOWS_KIT_DIR:-$build/kit}" \
  --known "$root/scripts/windows/known-failures.txt" "$@" > >(tee "$build/wine-test-summary.txt") || status=$?
wait
echo "windows: set-up, kit and build $((built - started)) s, installer and tests under wine $((SECONDS - built)) s" >&2
if [ "$installer" -ne 0 ]; then
  echo "windows: the installer check failed (exit $installer)" >&2
  [ "$status" -ne 0 ] || status=$installer
fi
# The runner's last line stays the last one.
tail -n 1 "$build/wine-test-summary.txt"
exit "$status"
