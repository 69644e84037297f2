#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format 15 makes of it, naming the files.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-15}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$formatter" --dry-run --Werror "${files[@]}" 2>/tmp/talven-format.$$; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/talven-format.$$ | cut -d: -f1 | sort -u |
        sed 's/^/not formatted: /' >&2
    rm -f /tmp/talven-format.$$
    echo "run: git ls-files '*.cpp' '*.h' | xargs $formatter -i" >&2
    exit 1
fi
rm -f /tmp/talven-format.$$
echo "format: ${#files[@]} files as clang-format 15 makes them"
