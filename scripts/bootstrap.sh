#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks, the Debian package and the checks of the
# source (clang-format and clang-tidy, version 15) need; does nothing when all are there. systemd brings
# systemd-analyze (the service unit is verified) and prometheus brings promtool (the metrics are checked).
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-websockets-dev qt6-svg-dev libgl-dev
    qt6-tools-dev qt6-l10n-tools
    libgtest-dev googletest
    fonts-liberation
    libmodbus-dev
    clang libclang-rt-14-dev
    clang-format-15 clang-tidy-15
    dpkg-dev file lintian desktop-file-utils
    python3 curl
    libsystemd-dev systemd adduser prometheus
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
