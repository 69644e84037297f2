#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format 15 makes of it, naming the files.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-15}
# The files come from git; without it, outside a work tree or with nothing listed the check would pass on no file.
if ! command -v git >/dev/null; then
    echo "format: git is not installed, so the tree's files cannot be listed (scripts/bootstrap.sh installs it)" >&2
    exit 1
fi
if ! reason=$(git rev-parse --show-toplevel 2>&1 >/dev/null); then
    echo "format: $PWD is not a git work tree, so its files cannot be listed: $reason" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    echo "format: git lists no .cpp or .h file in $PWD, so there is nothing to check" >&2
    exit 1
fi
if ! "$formatter" --dry-run --Werror "${files[@]}" 2>/tmp/talven-format.$$; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/talven-format.$$ | cut -d: -f1 | sort -u |
        sed 's/^/not formatted: /' >&2
    rm -f /tmp/talven-format.$$
    echo "run: git ls-files '*.cpp' '*.h' | xargs $formatter -i" >&2
    exit 1
fi
rm -f /tmp/talven-format.$$
echo "format: ${#files[@]} files as clang-format 15 makes them"
