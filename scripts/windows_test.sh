#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (after ./talven.sh windows): its own prefix in build-windows/wine-prefix,
# the wineserver started persistent and detached first, then ctest, every test through scripts/wine_run.sh; then
# the installer's round trip (scripts/check_windows_installer.sh). Usage: scripts/windows_test.sh [SETUP.EXE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVEN_WINDOWS_BUILD_DIR:-$root/build-windows}
export TALVEN_WINE_PREFIX=$build/wine-prefix
source "$root/scripts/wine_env.sh"
"$root/scripts/wine_prefix.sh"
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300) || status=$?
"$TALVEN_WINESERVER" -k 2>/dev/null || true
[ $status -eq 0 ] || exit $status
if [ $# -gt 0 ]; then
    "$root/scripts/check_windows_installer.sh" "$1"
fi
