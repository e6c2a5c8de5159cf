#!/bin/sh
# Builds zorble if needed and runs it: the static build/zorble, which starts faster than
# the dynamically linked program that is installed and packaged.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/ensure-packages.sh" cmake g++ make libncurses-dev >&2
if [ ! -f "$here/build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$here/build" --target zorble -j "$(nproc)" >/dev/null
exec "$here/build/zorble" "$@"
