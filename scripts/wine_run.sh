#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine (Debian's wine64): the emulator of the Windows build's tests
# (CMAKE_CROSSCOMPILING_EMULATOR) and of its checks. The prefix is the build's own (TALVEN_WINE_PREFIX, made by
# scripts/wine_prefix.sh); the Qt and MinGW libraries are found on Wine's DLL path. Wine hands the program no QT_*
# variable of ours, only WINEQT_* ones as QT_*: every QT_* given here goes on that way, the offscreen platform's font
# folder with it.
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
while IFS='=' read -r name value; do
    [[ $name == QT_* ]] && export "WINE$name=$value"
done < <(env)
exec "$TALVEN_WINE" "$@"
