#!/bin/sh
# Builds zorble if needed and runs it: the static build/zorble, which starts faster than
# the dynamically linked program that is installed and packaged. With --window it also
# builds the window program beside it (build/zorble-window), first installing what the
# window needs from Debian (SDL2, FreeType, the PC's font), and reconfigures a build made
# without them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
window=no
for argument in "$@"; do
    [ "$argument" = --window ] && window=yes
done
"$here/scripts/ensure-packages.sh" cmake g++ make libncurses-dev >&2
if [ "$window" = yes ]; then
    "$here/scripts/ensure-packages.sh" pkg-config libsdl2-dev libfreetype-dev zlib1g-dev \
        fonts-pc >&2
fi
if [ ! -f "$here/build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
elif [ "$window" = yes ] && ! grep -q '^WINDOW_SDL2_FOUND:INTERNAL=1$' "$here/build/CMakeCache.txt"
then
    cmake -S "$here" -B "$here/build" >/dev/null  # finds the libraries now, keeps its options
fi
targets=zorble
[ "$window" = yes ] && targets="zorble zorble_window_program"
# shellcheck disable=SC2086
cmake --build "$here/build" --target $targets -j "$(nproc)" >/dev/null
exec "$here/build/zorble" "$@"
