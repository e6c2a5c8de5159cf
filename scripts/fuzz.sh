#!/bin/sh
# Builds the fuzz targets with clang and runs each in turn for a fixed time:
#     scripts/fuzz.sh [seconds per target, default 3600] [target ...]
# Each target starts from its seeds in fuzz/corpus/<target>/ and keeps the inputs it finds
# in the build folder (build-fuzz/corpus/<target>/); a failing input and the fuzzer's log go
# to build-fuzz/artifacts/<target>/, never into the tree. Prints each target's executions
# per hour; the status is 1 when a target found a fault.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3600}
[ $# -gt 0 ] && shift
targets=${*:-key_decoder line_editor redirected_input field_rules font_reader}
build=${ZORBLE_FUZZ_BUILD:-$here/build-fuzz}

cmake -S "$here" -B "$build" -DZORBLE_FUZZ=ON -DBUILD_TESTING=OFF -DZORBLE_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
for target in $targets; do
    cmake --build "$build" -j "$(nproc)" --target "${target}_fuzz" >/dev/null
done

status=0
for target in $targets; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    log=$artifacts/fuzz.log
    mkdir -p "$corpus" "$artifacts"
    if "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$here/fuzz/corpus/$target" >"$log" 2>&1; then
        result=ok
    else
        result="FAULT FOUND (input and log in $artifacts)"
        status=1
        tail -n 30 "$log" >&2
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "$target: ${runs:-?} runs in about $seconds s, ${per_second:-0} a second," \
        "$(( ${per_second:-0} * 3600 )) an hour: $result"
done
exit $status
