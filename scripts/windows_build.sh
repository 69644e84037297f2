#!/usr/bin/env bash
# Cross-builds every program and test for x86_64 Windows with Debian's MinGW-w64 (posix threads) into
# build-windows/ (TALVEN_WINDOWS_BUILD_DIR), against the Qt for MinGW at /opt/talven-windows: unpacked from the
# shared archive beside the checkout when it is missing there, else built from Debian's own source packages
# (scripts/windows_qt.sh, about 13 minutes on two cores). The tests run under Wine through scripts/wine_run.sh.
# JOBS=N limits the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVEN_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${JOBS:-$(nproc)}
qt=/opt/talven-windows/qt6-mingw
archive=$root/../shared/windows/qt6.4.2-mingw-x86_64-posix.tar.xz
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

if [ ! -x "$qt/bin/qt-cmake" ]; then
    if [ -f "$archive" ]; then
        echo "unpacking the Qt for Windows from $archive" >&2
        $sudo mkdir -p /opt
        $sudo tar -xJf "$archive" -C /opt
    else
        echo "no Qt for Windows at $qt nor $archive: building it from Debian's source packages" >&2
        "$root/scripts/windows_qt.sh"
    fi
fi

# -O2 as the Linux build has it: at -O3 MinGW's GCC 12 warns falsely of overlapping copies inside std::string.
"$qt/bin/qt-cmake" -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DTALVEN_WERROR=ON \
    -DTALVEN_BENCHMARKS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine_run.sh" >/dev/null
cmake --build "$build" -j "$jobs"
