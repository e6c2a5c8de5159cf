#!/bin/sh
# Makes the README's picture: a whole session in a real xterm under Xvfb, as two moments of
# one window (the shell with the command typed; the word written and the shell's prompt on
# its fresh row after it), taken by the real-terminal tests' driver and kept as
# doc/xterm-session.png.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/ensure-packages.sh" cmake g++ make pkg-config libgtest-dev libvterm-dev \
    python3 xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick fonts-dejavu-core \
    xterm dbus-x11
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZORBLE_TESTS=ON >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target zorble realterm_relay >/dev/null
mkdir -p "$here/doc" "$here/build/tests/realterm"
python3 "$here/tests/realterm/realterm.py" --zorble "$here/build/zorble" \
    --relay "$here/build/tests/realterm_relay" --work "$here/build/tests/realterm" \
    --picture "$here/doc/xterm-session.png"
echo "doc/xterm-session.png"
