#!/usr/bin/env bash
# Builds the Qt for the Windows build from Debian 12's own source packages (qt6-base and qt6-serialport, fetched with
# apt-get source through a sources list of this script's own, the system's left as it is) with Debian's MinGW-w64 and
# Debian's Qt host tools, and installs it at /opt/talven-windows/qt6-mingw (TALVEN_WINDOWS_QT) with the toolchain
# file beside it. About 13 minutes on two cores. JOBS=N limits the build's parallel jobs.
set -euo pipefail
prefix=${TALVEN_WINDOWS_QT:-/opt/talven-windows/qt6-mingw}
toolchain=/opt/talven-windows/mingw64-posix.cmake
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d /tmp/talven-qt.XXXXXX)
trap 'rm -rf "$work"' EXIT
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# A private apt configuration that adds bookworm's source entries to the system's lists for this download only.
mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list.d/talven-src.list"
apt_options=(-o "Dir::State::Lists=$work/apt/lists" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::Etc::SourceList=/dev/null")
apt-get "${apt_options[@]}" update -qq
(cd "$work" && apt-get "${apt_options[@]}" source -qq --download-only qt6-base qt6-serialport >/dev/null)
(cd "$work" && for dsc in *.dsc; do dpkg-source -x --no-check "$dsc" >/dev/null; done)
base=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
serialport=$(find "$work" -maxdepth 1 -type d -name 'qt6-serialport-*' | head -n 1)

$sudo mkdir -p "$(dirname "$toolchain")" "$prefix"
$sudo tee "$toolchain" >/dev/null <<'TOOLCHAIN'
# CMake toolchain: Windows x86_64 with Debian's MinGW-w64 (posix threads variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   /usr/bin/${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${_mingw}-windres)
set(CMAKE_AR           /usr/bin/${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN

# OpenGL off needs dynamicgl off; direct2d stays on (the Windows platform plugin's fonts); Debian's tarball has no
# wintab, hence no tablet events.
cmake -G Ninja -S "$base" -B "$work/build-qtbase" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_system_libb2=OFF >/dev/null
ninja -C "$work/build-qtbase" -j "$jobs"
$sudo ninja -C "$work/build-qtbase" install >/dev/null
"$prefix/bin/qt-cmake" -G Ninja -S "$serialport" -B "$work/build-serialport" -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$work/build-serialport" -j "$jobs"
$sudo ninja -C "$work/build-serialport" install >/dev/null
echo "Qt for Windows installed at $prefix" >&2
