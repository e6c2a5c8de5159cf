#!/bin/sh
# Builds zorble and runs every test: the unit tests, the renderer against a terminal
# emulator, and the program end to end in pseudo-terminals; then the same tests built with
# the address and undefined-behaviour sanitizers.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/ensure-packages.sh" cmake g++ make pkg-config libgtest-dev libvterm-dev \
    libncurses-dev groff man-db
jobs=$(nproc)

run_suite() {
    folder=$1
    shift
    cmake -S "$here" -B "$folder" -DZORBLE_TESTS=ON "$@" >/dev/null
    cmake --build "$folder" -j "$jobs"
    (cd "$folder" && ctest --output-on-failure -j "$jobs")
}

run_suite "$here/build" -DCMAKE_BUILD_TYPE=Release
run_suite "$here/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DZORBLE_SANITIZE=ON
