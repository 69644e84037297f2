#!/usr/bin/env bash
# Checks a Debian package made by `./talven.sh package`: lintian finds no error, the package's version is the
# project's, and every program in it, run from the unpacked tree, answers --version with that version. Each program
# has its manual page, the help file shows the version, the desktop entry is valid, the service unit passes
# systemd-analyze verify, the Python package imports and names its pytest plugin.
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

# The Python package beside its dist-info, whose entry point names the pytest plugin, and python3 among the
# dependencies; the unpacked package imports.
python_dir=usr/lib/python3/dist-packages
[ -f "$tree/$python_dir/talven/__init__.py" ] || fail "the package has no /$python_dir/talven"
grep -qx 'talven = talven.pytest_plugin' "$tree/$python_dir/talven-$expected.dist-info/entry_points.txt" ||
    fail "the package's talven-$expected.dist-info names no pytest11 entry point talven"
dpkg-deb --field "$deb" Depends | tr ',' '\n' | grep -qx ' *python3' || fail "the package does not depend on python3"
PYTHONPATH="$tree/$python_dir" /usr/bin/python3 -c 'import talven, talven.frames, talven.master, talven.bench' ||
    fail "the unpacked package's talven does not import"
[ -f "$tree/usr/share/doc/simulator-talven/examples/python/test_bench_example.py" ] ||
    fail "the package has no example suite for Python"

grep -q "Версия $expected" "$tree/usr/share/simulator-talven/Simulator_Talven.html" ||
    fail "the help file does not show version $expected"
desktop-file-validate "$tree/usr/share/applications/simulator-talven.desktop"

# Installed: the system's python3 imports talven from the package, and pytest, finding the plugin through its entry
# point alone, runs the example suite (which passes) and a test that fails on purpose (whose report carries the
# bench's exchange log); the benches leave no folder and no process. Named with -p as well, the plugin is loaded once.
check_python_installed() {
    local python=/usr/bin/python3 where work output status
    where=$(cd / && env -u PYTHONPATH "$python" -c 'import talven; print(talven.__file__)') ||
        fail "the installed talven does not import"
    [ "$where" = "/$python_dir/talven/__init__.py" ] || fail "python3 imports talven from $where"
    work=$(mktemp -d)
    mkdir "$work/tmp"
    cp "/usr/share/doc/simulator-talven/examples/python/test_bench_example.py" "$root/tests/python/user/fails_on_purpose.py" \
        "$work/"
    run_pytest() {
        (cd "$work" && env -u PYTHONPATH -u PYTEST_DISABLE_PLUGIN_AUTOLOAD -u TALVEN_HEADLESS TMPDIR="$work/tmp" \
            timeout 120 "$python" -m pytest -p no:cacheprovider "$@" 2>&1)
    }
    output=$(run_pytest test_bench_example.py) || fail "pytest on the example suite failed: $output"
    grep -qE '\b3 passed\b' <<<"$output" || fail "pytest did not pass the example suite's 3 tests: $output"
    grep -q "^talven: /usr/bin/simulator_talven_headless" <<<"$output" || fail "the plugin did not find the program: $output"
    status=0
    output=$(run_pytest fails_on_purpose.py) || status=$?
    [ "$status" = 1 ] || fail "pytest on a test that fails on purpose exited with $status: $output"
    grep -q "talven bench: module 1 exchange log" <<<"$output" || fail "the failed test's report has no log: $output"
    grep -qE '\) Send: 09 00 00 19 26 ' <<<"$output" || fail "the failed test's report has not the reply: $output"
    output=$(run_pytest -p talven.pytest_plugin --collect-only -q test_bench_example.py) ||
        fail "the plugin named with -p beside its entry point: $output"
    ! ls "$work/tmp" | grep -q '^talven-bench-' || fail "the benches left folders: $(ls "$work/tmp")"
    ! pgrep -f "$work" >/dev/null || fail "the benches left processes: $(pgrep -af "$work")"
    rm -rf "$work"
    echo "check_package: python3 imports talven, pytest finds its plugin and runs the example suite"
}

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
    check_python_installed
    dpkg --purge simulator-talven >/dev/null
    ! getent passwd simulator-talven >/dev/null || fail "the purge left the user simulator-talven"
    ! getent group simulator-talven >/dev/null || fail "the purge left the group simulator-talven"
    [ ! -e /etc/simulator-talven ] || fail "the purge left /etc/simulator-talven"
    [ ! -e /lib/systemd/system/simulator-talven@.service ] || fail "the purge left the unit"
    [ ! -e "/$python_dir/talven" ] || fail "the purge left /$python_dir/talven"
    [ ! -e "/$python_dir/talven-$expected.dist-info" ] || fail "the purge left /$python_dir/talven-$expected.dist-info"
    echo "check_package: installs, makes its user and purges cleanly"
fi
echo "check_package: $deb is good"
