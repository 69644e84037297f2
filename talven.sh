#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (run as root, or with sudo available):
#   ./talven.sh run    install what is missing, build, start the simulator (its window; options after run go to it)
#   ./talven.sh run --headless ARGS...  the same, then the program without a window with ARGS
#   ./talven.sh build  install what is missing, build, start nothing
#   ./talven.sh test   install what is missing, build, run every test
#   ./talven.sh bench  install what is missing, build, run the reply benchmark
#   ./talven.sh package  install what is missing, build, make the Debian package in the build folder, print its path
#   ./talven.sh windows  install what is missing, cross-build the Windows programs and tests (build-windows/), make
#                        the installer and the zip there, print their paths
# JOBS=N limits the build to N parallel jobs (the machine's cores unless given).
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
build=${TALVEN_BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "JOBS must be a whole number of parallel build jobs from 1 on, not \"$jobs\"" >&2
    exit 2
fi

# What it installs is reported on the error output: `package` prints only the package's path on standard output.
if [ "${1:-}" = windows ]; then
    "$root/scripts/bootstrap.sh" windows >&2
else
    "$root/scripts/bootstrap.sh" >&2
fi

configure_and_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
run)
    shift
    if [ "${1:-}" = --headless ]; then
        shift
        # Standard output is the program's own: a script reads its ready lines there, the build's go to the error
        # output.
        configure_and_build >&2
        cd "$build/headless"
        exec ./simulator_talven_headless "$@"
    fi
    configure_and_build
    # The help file lies beside the executable; the program looks for it in its working directory.
    cd "$build/app"
    exec ./simulator_talven "$@"
    ;;
build)
    # The build's messages go to the error output, as with run --headless.
    configure_and_build >&2
    ;;
test)
    # The test build is CI's build: a compiler warning fails it.
    configure_and_build -DTALVEN_WERROR=ON
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300
    ;;
bench)
    configure_and_build
    shift
    if [ ! -x "$build/benchmarks/reply_benchmark" ]; then
        echo "the benchmark was not built (it needs libmodbus-dev; see the configure messages)" >&2
        exit 1
    fi
    QT_QPA_PLATFORM=offscreen "$build/benchmarks/reply_benchmark" "$@"
    ;;
package)
    # Standard output carries only the package's path; the build's and CPack's messages go to the error output.
    configure_and_build >&2
    rm -f "$build"/simulator-talven_*.deb
    (cd "$build" && cpack -G DEB) >&2
    packages=("$build"/simulator-talven_*.deb)
    [ -f "${packages[0]}" ] || { echo "cpack made no package in $build" >&2; exit 1; }
    echo "${packages[0]}"
    ;;
windows)
    # Standard output carries only the two paths; the build's messages go to the error output.
    JOBS=$jobs "$root/scripts/windows_build.sh" >&2
    "$root/scripts/windows_package.sh"
    ;;
*)
    echo "usage: $0 run [--headless] [ARGS...]|build|test|bench|package|windows (JOBS=N limits the build's jobs)" >&2
    exit 2
    ;;
esac
