#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (run as root, or with sudo available):
#   ./talven.sh run    install what is missing, build, start the simulator
#   ./talven.sh test   install what is missing, build, run every test
#   ./talven.sh bench  install what is missing, build, run the reply benchmark
#   ./talven.sh package  install what is missing, build, make the Debian package in the build folder, print its path
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
build=${TALVEN_BUILD_DIR:-$root/build}

# What it installs is reported on the error output: `package` prints only the package's path on standard output.
"$root/scripts/bootstrap.sh" >&2

configure_and_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build" -j "$(nproc)"
}

case "${1:-}" in
run)
    configure_and_build
    # The help file lies beside the executable; the program looks for it in its working directory.
    cd "$build/app"
    exec ./simulator_talven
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
*)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
