#!/bin/sh
# Builds zorble, with warnings as errors, and runs every test: the unit tests, the renderer
# against a terminal emulator, the program end to end in pseudo-terminals, the manual page
# (groff, man, mandoc), the install and the Debian package (lintian, two builds that must
# give the same bytes); then the same tests built with the address and undefined-behaviour
# sanitizers; then, once, the program in real terminal programs under Xvfb, and on the Linux
# console of a Debian kernel in QEMU, its four console modes side by side; last the fuzz
# targets, each for a short fixed time (scripts/fuzz.sh with a longer time is the real run).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# --- ./test.sh --quick: the inner loop, the Release build's unit and end-to-end tests only
# (labels unit and e2e), with only what they need installed.
case ${1-} in
--quick)
    "$here/scripts/ensure-packages.sh" cmake g++ make pkg-config libgtest-dev libvterm-dev \
        libncurses-dev
    cmake -S "$here" -B "$here/build" -DBUILD_TESTING=ON -DZORBLE_WERROR=ON \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$here/build" -j "$(nproc)"
    cd "$here/build" && exec ctest --output-on-failure -j "$(nproc)" -L 'unit|e2e'
    ;;
"") ;;
*)
    echo "usage: ./test.sh [--quick]" >&2
    exit 2
    ;;
esac
# --- end of --quick
"$here/scripts/ensure-packages.sh" cmake g++ make pkg-config libgtest-dev libvterm-dev \
    libncurses-dev groff man-db clang libclang-rt-14-dev dpkg-dev lintian mandoc git \
    libsdl2-dev libfreetype-dev zlib1g-dev fonts-pc
"$here/scripts/ensure-packages.sh" python3 xvfb xauth x11-utils x11-xserver-utils xdotool \
    imagemagick fonts-dejavu-core xterm rxvt-unicode kitty alacritty sakura stterm mlterm \
    gnome-terminal dbus-x11 konsole qterminal zutty pterm tmux screen \
    openssh-server openssh-client
"$here/scripts/ensure-packages.sh" qemu-system-x86 busybox-static console-setup console-data kbd
jobs=$(nproc)

run_suite() {
    folder=$1
    shift
    cmake -S "$here" -B "$folder" -DBUILD_TESTING=ON -DZORBLE_WERROR=ON "$@" >/dev/null
    cmake --build "$folder" -j "$jobs"
    (cd "$folder" && ctest --output-on-failure -j "$jobs" -LE 'realterm|linuxvt')
}

run_suite "$here/build" -DCMAKE_BUILD_TYPE=Release
run_suite "$here/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DZORBLE_SANITIZE=ON
(cd "$here/build" && ctest --output-on-failure -L realterm)
# Each console mode is a guest of its own, mostly waiting on the program: all at once.
(cd "$here/build" && ctest --output-on-failure -j 5 -L linuxvt)
if command -v clang++ >/dev/null 2>&1; then
    "$here/scripts/fuzz.sh" 20
fi
