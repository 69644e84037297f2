#!/usr/bin/env bash
# Fails when a file outside station/ and tests/station/ includes station/module_host.h, naming each such file: the
# module host is the station's inside, and everything else goes through the station's own interface.
set -euo pipefail
cd "$(dirname "$0")/.."
header=station/module_host.h
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' |
    grep -v -E '^(station|tests/station)/' || true)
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
