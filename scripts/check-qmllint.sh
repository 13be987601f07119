#!/usr/bin/env bash
# Runs qmllint over every QML file of the program's module, with the type
# information of the build, and fails on any warning that is not in
# scripts/qmllint-known.txt, or on an entry there that no longer happens (so
# the list only shrinks). An entry is the file, the message and the source
# line it points at, without line numbers, so that edits elsewhere in a file
# do not break it.
# Usage: check-qmllint.sh <qmllint> <Qt's QML folder> <build folder>
set -euo pipefail
qmllint="$1"; qtqml="$2"; build="$3"
root="$(cd "$(dirname "$0")/.." && pwd)"
known="$root/scripts/qmllint-known.txt"
cd "$root/src"

# The module as an import finds it: a folder named by its URI.
imports="$(mktemp -d)"
trap 'rm -rf "$imports"' EXIT
ln -s "$build/src" "$imports/Kelvane"
resources=()
for qrc in "$build"/src/.rcc/*.qrc; do resources+=(--resource "$qrc"); done
mapfile -t files < <(find . -name '*.qml' | sed 's#^\./##' | sort)

out="$("$qmllint" --bare -I "$qtqml" -I "$imports" "${resources[@]}" "${files[@]}" 2>&1 || true)"
# "Warning: <file>:<line>:<column>: <message>", then the source line.
found="$(printf '%s\n' "$out" | awk -v src="$root/src/" '
  /^Warning: / {
    line = substr($0, 10); sub(src, "", line)
    if (match(line, /^[^:]*:[0-9]+:[0-9]+: /)) {
      file = line; sub(/:.*/, "", file)
      message = substr(line, RLENGTH + 1)
      if ((getline code) > 0) { gsub(/^[ \t]+|[ \t]+$/, "", code) } else { code = "" }
      print file " | " message " | " code
    } else {
      print line
    }
  }' | sort)"

expected="$(grep -v '^#' "$known" | grep -v '^$' | sort || true)"
new="$(comm -23 <(printf '%s\n' "$found") <(printf '%s\n' "$expected") | grep -v '^$' || true)"
gone="$(comm -13 <(printf '%s\n' "$found") <(printf '%s\n' "$expected") | grep -v '^$' || true)"

status=0
if [ -n "$new" ]; then
  echo "check-qmllint: qmllint warns:"
  printf '%s\n' "$new"
  status=1
fi
if [ -n "$gone" ]; then
  echo "check-qmllint: these known warnings are gone; remove them from scripts/qmllint-known.txt:"
  printf '%s\n' "$gone"
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "check-qmllint: $(printf '%s\n' "$found" | grep -c . || true) known warnings, no other"
fi
exit "$status"
