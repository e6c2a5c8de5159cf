#!/bin/sh
# Makes the README's pictures: a whole session in a real xterm under Xvfb, as two moments of
# one window (the shell with the command typed; the word written and the shell's prompt on
# its fresh row after it), taken by the real-terminal tests' driver and kept as
# doc/xterm-session.png; and the window (zorble --window) as two moments (the line being
# edited with the insert cursor; the word written), taken by the window's tests in a real
# X server and kept as doc/window-session.png.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/ensure-packages.sh" cmake g++ make pkg-config libgtest-dev libvterm-dev \
    python3 xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick fonts-dejavu-core \
    xterm dbus-x11 libsdl2-dev libfreetype-dev zlib1g-dev fonts-pc xclip x11-xkb-utils
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZORBLE_TESTS=ON >/dev/null
cmake --build "$here/build" -j "$(nproc)" \
    --target zorble realterm_relay zorble_window_program window_keyview >/dev/null
mkdir -p "$here/doc" "$here/build/tests/realterm" "$here/build/tests/windowx"
python3 "$here/tests/realterm/realterm.py" --zorble "$here/build/zorble" \
    --relay "$here/build/tests/realterm_relay" --work "$here/build/tests/realterm" \
    --picture "$here/doc/xterm-session.png"
echo "doc/xterm-session.png"
python3 "$here/tests/windowx/windowx.py" --keyview "$here/build/tests/window_keyview" \
    --zorble "$here/build/zorble --window" --work "$here/build/tests/windowx" \
    --picture "$here/doc/window-session.png"
echo "doc/window-session.png"
