#!/usr/bin/env bash
# Lists the largest files and functions of the sync engine, and fails when a
# file is over KELVANE_MAX_FILE_LINES (400) lines or a function's body over
# KELVANE_MAX_FUNCTION_LINES (80). A function here is a brace on a line of
# its own (as clang-format sets them) after a signature, up to the brace at
# the same indentation that closes it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/src/services/sync}"
python3 - "$dir" "${KELVANE_MAX_FILE_LINES:-400}" "${KELVANE_MAX_FUNCTION_LINES:-80}" <<'PY'
import pathlib, re, sys
folder, max_file, max_fn = pathlib.Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
not_function = re.compile(r'^\s*(struct|class|enum|union|namespace)\b|=\s*$')
files, functions = [], []
for path in sorted(folder.glob('*.[ch]*')):
    if path.suffix not in ('.h', '.cpp'):
        continue
    lines = path.read_text().split('\n')
    files.append((len(lines) - (lines[-1] == ''), path.name))
    for i, line in enumerate(lines):
        opening = re.fullmatch(r'( *)\{', line)
        if not opening or i == 0 or not_function.search(lines[i - 1]) or ')' not in lines[i - 1]:
            continue
        start = i - 1
        while start > 0 and lines[start - 1].strip() and not lines[start - 1].rstrip().endswith((';', '}', '{')) \
                and not lines[start - 1].lstrip().startswith(('//', '#')):
            start -= 1
        end = next(j for j in range(i + 1, len(lines)) if lines[j] == opening.group(1) + '}')
        functions.append((end - start + 1, f'{path.name}:{start + 1}', lines[start].strip()))
files.sort(reverse=True)
functions.sort(reverse=True)
print('largest files:')
for n, name in files[:5]:
    print(f'  {n:5} {name}')
print('longest functions (signature to closing brace):')
for n, where, signature in functions[:5]:
    print(f'  {n:5} {where} {signature}')
over = [f for f in files if f[0] > max_file] + [f for f in functions if f[0] > max_fn]
for item in over:
    print('over the bar:', *item)
sys.exit(1 if over else 0)
PY
