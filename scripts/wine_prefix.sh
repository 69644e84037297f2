#!/usr/bin/env bash
# Makes the Windows build's Wine prefix when it is missing and starts its wineserver persistent and detached, so that
# the tests that ctest starts under Wine share one server and none of them inherits ctest's pipes (which would cost
# seconds a test and could hang ctest). Usage: TALVEN_WINE_PREFIX=DIR scripts/wine_prefix.sh
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
mkdir -p "$WINEPREFIX"
# A server already running for the prefix is the one wanted; -p then fails, which is no failure here.
"$TALVEN_WINESERVER" -p 2>/dev/null || true
"$TALVEN_WINE" cmd /c exit </dev/null >/dev/null 2>&1
