#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each in turn for the given
# number of seconds (default 600) on a copy of its seed corpus in fuzz-out/<target>/, with its
# dictionary from fuzz/dict/ where it has one. Prints each run's executions, coverage and
# findings; a finding is kept as fuzz-out/<target>/crash-*. The targets of the control parsers
# need Qt 6 Core besides.
# Needs what scripts/bootstrap.sh installs (clang, libclang-rt-14-dev, cmake, ninja).
set -euo pipefail

seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
out=$root/fuzz-out

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 --target fuzz_all
# Every target fuzz/CMakeLists.txt makes, each known by its corpus replay test "<target>_replay".
mapfile -t targets < <(ctest --test-dir "$build" -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: *\(fuzz_[a-z_]*\)_replay$/\1/p')
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz target found in $build" >&2
    exit 1
fi

# Inputs that libFuzzer has kept because they crash, leak, hang or run out of memory.
count_findings() {
    find "$1" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l
}

summary=()
found=0
for target in "${targets[@]}"; do
    dir=$out/$target
    mkdir -p "$dir/corpus"
    cp -n "$root/fuzz/corpus/$target/"* "$dir/corpus/"
    log=$dir/run.log
    before=$(count_findings "$dir")
    echo "== $target: $seconds s"
    status=0
    # A target's dictionary (fuzz/dict/<target>.dict: the words of its format) where it has one.
    dict=()
    [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")
    "$build/$target" "$dir/corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/" -print_final_stats=1 >"$log" 2>&1 || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    corpus=$(find "$dir/corpus" -type f | wc -l)
    after=$(count_findings "$dir")
    findings=$((after - before))
    if [ "$status" -ne 0 ]; then
        # The run stopped at a finding: show what failed.
        grep -E '^(fuzz_|==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
        [ "$findings" -gt 0 ] || findings=1
    fi
    found=$((found + findings))
    line="$target: execs ${execs:-?}, ${coverage:-cov: ?}, corpus $corpus, findings $findings (exit $status)"
    echo "$line"
    summary+=("$line")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
[ "$found" -eq 0 ]
