#!/usr/bin/env bash
# Checks a Debian package made by `./talven.sh package`: lintian finds no error, the package's version is the
# project's, and every program in it, run from the unpacked tree, answers --version with that version. Each program
# has its manual page, the help file shows the version, the desktop entry is valid, the service unit passes
# systemd-analyze verify.
#   packaging/check_package.sh build/simulator-talven_1.1.0_amd64.deb
set -euo pipefail
deb=${1:?usage: $0 PACKAGE.deb}
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "check_package: $*" >&2
    exit 1
}

expected=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$expected" ] || fail "no project version in $root/CMakeLists.txt"
version=$(dpkg-deb --field "$deb" Version)
[ "$version" = "$expected" ] || fail "the package's version is $version, the project's $expected"

lintian --fail-on error "$deb"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

for program in simulator_talven simulator_talven_headless; do
    [ -x "$tree/usr/bin/$program" ] || fail "the package has no /usr/bin/$program"
done
for path in "$tree"/usr/bin/*; do
    program=$(basename "$path")
    answer=$(QT_QPA_PLATFORM=offscreen timeout 30 "$path" --version) || fail "$program --version failed"
    [ "$answer" = "$program $expected" ] || fail "$program --version printed \"$answer\", not \"$program $expected\""
    page="$tree/usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || fail "$program has no manual page"
    [[ $(zcat "$page" | sed -n 1p) == *"\"simulator-talven $expected\""* ]] ||
        fail "the manual page of $program does not show version $expected"
    echo "$answer"
done

# With no display at all, the window program still answers (on Qt's minimal platform) rather than aborting.
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$tree/usr/bin/simulator_talven" --version) ||
    fail "simulator_talven --version failed without a display"
[ "$answer" = "simulator_talven $expected" ] || fail "without a display, simulator_talven --version printed \"$answer\""

# The service unit as systemd reads it, the program it starts being the package's own.
"$root/packaging/service/verify_unit.sh" "$tree/lib/systemd/system/simulator-talven@.service" \
    "$tree/usr/bin/simulator_talven_headless"
[ -f "$tree/etc/simulator-talven/example.conf" ] || fail "the package has no /etc/simulator-talven/example.conf"

grep -q "Версия $expected" "$tree/usr/share/simulator-talven/Simulator_Talven.html" ||
    fail "the help file does not show version $expected"
desktop-file-validate "$tree/usr/share/applications/simulator-talven.desktop"

# With TALVEN_CHECK_INSTALL=1 (CI, as root, on a machine of its own): the package installs, makes the service's user
# in the group dialout, enables no bench, and its purge leaves no user, group, configuration or unit behind.
if [ "${TALVEN_CHECK_INSTALL:-0}" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
    getent passwd simulator-talven >/dev/null || fail "installing made no user simulator-talven"
    id -nG simulator-talven | tr ' ' '\n' | grep -qx dialout || fail "the user simulator-talven is not in dialout"
    enabled=$(find /etc/systemd/system -name 'simulator-talven@*' 2>/dev/null)
    [ -z "$enabled" ] || fail "installing enabled a bench: $enabled"
    findings=$(systemd-analyze verify /lib/systemd/system/simulator-talven@.service 2>&1) || fail "$findings"
    [ -z "$findings" ] || fail "systemd-analyze verify: $findings"
    dpkg --purge simulator-talven >/dev/null
    ! getent passwd simulator-talven >/dev/null || fail "the purge left the user simulator-talven"
    ! getent group simulator-talven >/dev/null || fail "the purge left the group simulator-talven"
    [ ! -e /etc/simulator-talven ] || fail "the purge left /etc/simulator-talven"
    [ ! -e /lib/systemd/system/simulator-talven@.service ] || fail "the purge left the unit"
    echo "check_package: installs, makes its user and purges cleanly"
fi
echo "check_package: $deb is good"
