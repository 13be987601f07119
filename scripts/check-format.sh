#!/usr/bin/env bash
# Fails when a C++ line changed on this branch (since it left main) or not
# yet committed is not formatted as .clang-format says. Only changed lines
# are checked: older code is formatted when it is next touched.
# KELVANE_FORMAT_BASE names another commit to compare with.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-format: not a git checkout, nothing to compare with"
  exit 0
fi
base="${KELVANE_FORMAT_BASE:-}"
if [ -z "$base" ]; then
  base="$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null || git rev-parse HEAD)"
fi
out="$(git clang-format --binary clang-format --extensions cpp,h --diff "$base" -- src tests bench 2>&1 || true)"
case "$out" in
  ""|*"no modified files to format"*|*"clang-format did not modify any files"*)
    echo "check-format: changed lines are formatted (compared with ${base:0:12})"
    exit 0 ;;
esac
echo "check-format: these changed lines are not formatted; run clang-format -i on the files:"
echo "$out"
exit 1
