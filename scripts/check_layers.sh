#!/usr/bin/env bash
# Fails when a file outside station/ and tests/station/ includes station/module_host.h, naming each such file: the
# module host is the station's inside, and everything else goes through the station's own interface.
set -euo pipefail
cd "$(dirname "$0")/.."
header=station/module_host.h
# The files come from git; without it, outside a work tree or with nothing listed the check would pass on no file.
if ! command -v git >/dev/null; then
    echo "layers: git is not installed, so the tree's files cannot be listed (scripts/bootstrap.sh installs it)" >&2
    exit 1
fi
if ! reason=$(git rev-parse --show-toplevel 2>&1 >/dev/null); then
    echo "layers: $PWD is not a git work tree, so its files cannot be listed: $reason" >&2
    exit 1
fi
mapfile -t all_files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if [ ${#all_files[@]} -eq 0 ]; then
    echo "layers: git lists no .cpp or .h file in $PWD, so there is nothing to check" >&2
    exit 1
fi
mapfile -t files < <(printf '%s\n' "${all_files[@]}" | grep -v -E '^(station|tests/station)/' || true)
offenders=()
for file in "${files[@]}"; do
    [ -f "$file" ] || continue # deleted in the work tree, not yet in the index
    if grep -q -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]${header//./\\.}[\">]" "$file"; then
        offenders+=("$file")
    fi
done
if [ ${#offenders[@]} -gt 0 ]; then
    printf "%s: includes $header\n" "${offenders[@]}" >&2
    echo "layers: ${#offenders[@]} file(s) reach into the station's module host" >&2
    exit 1
fi
echo "layers: no file outside station/ and tests/station/ includes $header"
