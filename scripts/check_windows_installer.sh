#!/usr/bin/env bash
# The Windows installer's round trip under Wine, in a prefix of its own: a silent install (/S) into Program Files, the
# programs answering --version from the installed folder with nothing on Wine's DLL path (so that every DLL they need
# was installed with them), the Start-menu entries and the uninstall key there; then a silent uninstall, after which
# neither the folder, the entries nor the key is left. Usage: scripts/check_windows_installer.sh SETUP.EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
setup=$(realpath "$1")
export TALVEN_WINE_PREFIX=$(mktemp -d /tmp/talven-installer.XXXXXX)
source "$root/scripts/wine_env.sh"
unset WINEPATH
version=$(sed -n 's/^project(SimulatorTalven VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
folder="$WINEPREFIX/drive_c/Program Files/Simulator Talven"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Simulator Talven"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SimulatorTalven'

fail() {
    echo "installer check: $*" >&2
    exit 1
}
wine() {
    "$TALVEN_WINE" "$@" </dev/null
}
cleanup() {
    "$TALVEN_WINESERVER" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

"$root/scripts/wine_prefix.sh"
wine "$setup" /S || fail "the silent install exited with $?"
for program in simulator_talven simulator_talven_headless talven_master; do
    [ -f "$folder/$program.exe" ] || fail "$program.exe was not installed in $folder"
    # The window program needs no display for --version: the minimal platform serves it.
    answer=$(WINEQT_QPA_PLATFORM=minimal wine "$folder/$program.exe" --version | tr -d '\r')
    [ "$answer" = "$program $version" ] || fail "$program.exe --version from the installed folder said \"$answer\""
done
[ -f "$folder/Simulator_Talven.html" ] || fail "the help file was not installed"
[ -f "$menu/Simulator Talven.lnk" ] || fail "no Start-menu entry in $menu"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall key $key"

wine "$folder/uninstall.exe" /S || fail "the silent uninstall exited with $?"
# The uninstaller copies itself elsewhere and returns at once; the copy removes the folder a moment later.
for _ in $(seq 1 100); do
    [ -e "$folder" ] || break
    sleep 0.1
done
[ ! -e "$folder" ] || fail "the uninstall left $folder: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the uninstall left the Start-menu folder"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall left the key $key"
echo "installer: silent install, --version from the installed folder and silent uninstall passed"
