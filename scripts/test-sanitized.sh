#!/usr/bin/env bash
# The core's C++ tests (CTest label "core": every test program that does not
# link the UI library) built with AddressSanitizer and UBSan into their own
# build folder, ./build-sanitize (or $KELVANE_SANITIZE_BUILD_DIR), and run
# there. A memory error, a leak or undefined behaviour fails the test it
# happens in. test.sh calls this in the temporary home it sets up; run alone,
# it needs the same (HOME, XDG folders, QT_QPA_PLATFORM=offscreen).
# Arguments go to CTest, after the label.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVANE_SANITIZE_BUILD_DIR:-$root/build-sanitize}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_WERROR=ON \
      "-DKELVANE_SANITIZE=address;undefined" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target kelvane_core_tests

# Leaks of the libraries below us that we cannot free are listed, each with
# its reason, in scripts/sanitizer-leaks.supp. Undefined behaviour already
# stops the program (-fno-sanitize-recover); its report shows the stack.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizer-leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
dbus-run-session -- bash "$root/scripts/run-tests-in-session.sh" "$build" -L core "$@"
