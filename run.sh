#!/bin/sh
# Builds zorble if needed and runs it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/ensure-packages.sh" cmake g++ make libncurses-dev >&2
if [ ! -f "$here/build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZORBLE_TESTS=OFF >/dev/null
fi
cmake --build "$here/build" --target zorble -j "$(nproc)" >/dev/null
exec "$here/build/zorble" "$@"
