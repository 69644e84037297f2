#!/usr/bin/env bash
# Fails when two definitions of one name that talven_master links differ: a class of the master and one of the
# platform with the same name, say. The program is built in a folder of its own with link-time optimisation, where
# g++ sees every translation unit's types at once and reports each such pair under -Wodr; -Werror on the link makes
# the report fail the build. Only talven_master and the libraries under it are built, without tests or benchmarks.
#   scripts/check_odr.sh [BUILD_DIR] [JOBS]   (build-odr/ and every core unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-odr}
jobs=${2:-$(nproc)}
# The check needs the types, not fast code: -O1 keeps the link-time pass short.
odr_flags="-Wodr -Werror"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON "-DCMAKE_CXX_FLAGS=$odr_flags" "-DCMAKE_EXE_LINKER_FLAGS=$odr_flags" \
    -DTALVEN_WERROR=ON -DBUILD_TESTING=OFF -DTALVEN_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target talven_master
echo "odr: talven_master links with no name defined twice differently"
