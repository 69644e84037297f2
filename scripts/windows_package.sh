#!/usr/bin/env bash
# Stages the Windows programs of build-windows/ (TALVEN_WINDOWS_BUILD_DIR) with every DLL they import from the Qt
# and the MinGW runtime (found from their import tables, objdump -p, and those DLLs' own in turn), the platform and
# style plugins, and the help file (the translation is built into the window program); then makes the NSIS installer
# and a zip of the same folder. Prints the two paths.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVEN_WINDOWS_BUILD_DIR:-$root/build-windows}
qt=${TALVEN_WINDOWS_QT:-/opt/talven-windows/qt6-mingw}
version=$(sed -n 's/^project(SimulatorTalven VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=simulator-talven-$version-windows-x86_64
stage=$build/stage/$name
library_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
programs=(simulator_talven.exe simulator_talven_headless.exe talven_master.exe)
plugins=(platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll styles/qwindowsvistastyle.dll)

# The DLLs a PE file imports by name, lower-cased as Windows compares them.
imports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'
}

# The file of a DLL in the Qt or MinGW folders; nothing for the system's own (kernel32.dll and the like).
find_library() {
    local dir file
    for dir in "${library_dirs[@]}"; do
        file=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
        [ -n "$file" ] && { echo "$file"; return 0; }
    done
    return 0
}

rm -rf "$build/stage"
mkdir -p "$stage"
for program in "${programs[@]}"; do
    cp "$build/$program" "$stage/"
done
for plugin in "${plugins[@]}"; do
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin" "$stage/$plugin"
done
cp "$build/app/Simulator_Talven.html" "$stage/"
cp "$root/packaging/copyright" "$stage/copyright.txt"

# Every DLL reached from the programs and plugins, once.
declare -A staged=()
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(imports "$file"); do
        [ -n "${staged[$dll]:-}" ] && continue
        staged[$dll]=1
        found=$(find_library "$dll")
        [ -z "$found" ] && continue
        cp "$found" "$stage/"
        queue+=("$stage/$(basename "$found")")
    done
done

installer=$build/$name-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" "$root/packaging/windows/simulator_talven.nsi" >&2
zip_file=$build/$name.zip
rm -f "$zip_file"
(cd "$build/stage" && zip -qr "$zip_file" "$name")
echo "$installer"
echo "$zip_file"
