#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmark and the Debian package need; does nothing when
# all are there.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-httpserver-dev qt6-websockets-dev qt6-svg-dev libgl-dev
    libgtest-dev googletest
    fonts-liberation
    libmodbus-dev
    clang libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
