#!/usr/bin/env bash
# Checks that every tracked C++ file of src/, tests/, bench/ and tools/ is formatted as .clang-format
# says, with the clang-format that Debian 12 ships (another version formats some lines differently).
# Changes nothing: prints what would change and fails. To format a file: clang-format-14 -i <file>.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
formatter="${CLANG_FORMAT:-clang-format-14}"
command -v "$formatter" >/dev/null || { echo "$formatter is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
"$formatter" --version
cd "$top"
mapfile -d '' files < <(git ls-files -z -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' \
    'tools/*.h' 'tools/*.cpp')
[ ${#files[@]} -gt 0 ] || { echo "no files to check" >&2; exit 1; }
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$formatter" --style=file --dry-run --Werror; then
    echo "formatting differs from .clang-format (see above)" >&2
    exit 1
fi
echo "formatting checked: ${#files[@]} files"
