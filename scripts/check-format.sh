#!/usr/bin/env bash
# Fails when a C++ line of src, tests or bench is not formatted as
# .clang-format says. The whole tree was formatted once (the commit is in
# .git-blame-ignore-revs), so every line is checked, not only changed ones.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' \
                         'bench/*.h' 'bench/*.cpp')
else
  mapfile -t files < <(find src tests bench -name '*.h' -o -name '*.cpp')
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if out="$(clang-format --dry-run --Werror "${existing[@]}" 2>&1)"; then
  echo "check-format: all ${#existing[@]} C++ files are formatted"
  exit 0
fi
echo "check-format: these lines are not formatted; run clang-format -i on the files:"
echo "$out" | head -200
exit 1
