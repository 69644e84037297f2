#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks, the Debian package and the checks of the
# source (clang-format and clang-tidy, version 15), the browser tests (Chromium, its driver and Selenium) and the
# Python client's tests (Debian's pytest) need; does nothing when all are there. git lists the tree's files for those
# checks (a minimal Debian has none). systemd brings systemd-analyze (the service unit is verified), prometheus
# brings promtool (the metrics are checked) and ser2net the device server that network lines are tested behind.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-websockets-dev qt6-svg-dev libgl-dev
    qt6-tools-dev qt6-l10n-tools
    libgtest-dev googletest
    fonts-liberation
    libmodbus-dev
    clang libclang-rt-14-dev
    clang-format-15 clang-tidy-15 git
    dpkg-dev file lintian desktop-file-utils
    python3 python3-pytest curl
    chromium chromium-driver python3-selenium
    libsystemd-dev systemd adduser prometheus
    ser2net
)
# `bootstrap.sh windows` adds what the Windows build needs: MinGW-w64 with posix threads, Wine (64-bit) to run its
# tests, NSIS for its installer, the fonts its offscreen tests draw with, and what building its Qt from Debian's
# source packages takes when no ready Qt is at hand (dpkg-dev unpacks the sources).
if [ "${1:-}" = windows ]; then
    packages+=(
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        wine64 nsis zip fonts-dejavu-core qt6-base-dev-tools
    )
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
# Only promtool of the prometheus package is wanted, and ser2net only as the tests start it: neither service is
# started nor enabled by this install. A policy-rc.d that refuses every start holds for the length of the install,
# unless the machine has one of its own.
new_services=false
[[ " ${missing[*]} " == *" prometheus "* || " ${missing[*]} " == *" ser2net "* ]] && new_services=true
policy=/usr/sbin/policy-rc.d
own_policy=false
if $new_services && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    own_policy=true
fi
status=0
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
if $own_policy; then
    $sudo rm -f "$policy"
fi
if $new_services && [ -d /run/systemd/system ]; then
    $sudo systemctl disable prometheus prometheus-node-exporter ser2net >/dev/null 2>&1 || true
fi
exit $status
