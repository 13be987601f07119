#!/usr/bin/env bash
# Runs inside the private D-Bus session of test.sh: unlocks a throwaway
# Secret Service keyring, then runs CTest. The keyring needs a non-empty
# password, or its login collection is never made and every store fails.
set -euo pipefail
build="$1"; shift
eval "$(printf 'kelvane-test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
