#!/bin/sh
# `cmake --install` into a temporary DESTDIR with a --prefix puts the program in bin/, its
# manual page in share/man/man1/ and its copyright and changelog in share/doc/zorble/; the
# installed program runs with a redirected input, and the installed page renders. Where the
# window is built, it goes to libexec/zorble/ with its desktop entry, icon, copyright and
# changelog, and the installed zorble --window finds it there.
# usage: install.sh CMAKE BUILD_FOLDER terminal|window
set -eu
cmake=$1
build=$2
kind=${3:-terminal}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$work/root "$cmake" --install "$build" --prefix /opt/zorble >"$work/log" ||
    fail "install: $(cat "$work/log")"
(cd "$work/root" && find . -type f | sort) >"$work/files"
cat >"$work/expected" <<'EOF'
./opt/zorble/bin/zorble
./opt/zorble/share/doc/zorble/changelog.gz
./opt/zorble/share/doc/zorble/copyright
./opt/zorble/share/man/man1/zorble.1.gz
EOF
if [ "$kind" = window ]; then
    cat >>"$work/expected" <<'EOF'
./opt/zorble/libexec/zorble/zorble-window
./opt/zorble/share/applications/zorble.desktop
./opt/zorble/share/doc/zorble-window/changelog.gz
./opt/zorble/share/doc/zorble-window/copyright
./opt/zorble/share/icons/hicolor/scalable/apps/zorble.svg
./opt/zorble/share/lintian/overrides/zorble-window
EOF
    sort -o "$work/expected" "$work/expected"
fi
diff "$work/expected" "$work/files" >&2 || fail "installed files differ"
[ -x "$work/root/opt/zorble/bin/zorble" ] || fail "the program is not executable"
"$here/hello_run.sh" "$work/root/opt/zorble/bin/zorble"
MANWIDTH=80 man --warnings=w -l "$work/root/opt/zorble/share/man/man1/zorble.1.gz" \
    >"$work/page" 2>"$work/man"
[ ! -s "$work/man" ] || fail "man warns: $(cat "$work/man")"
grep -q '^NAME' "$work/page" || fail "the installed page does not render"
if [ "$kind" = window ]; then
    # With no X server to reach, the window program is found and says why it opens nothing.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
        "$work/root/opt/zorble/bin/zorble" --window </dev/null >/dev/null 2>"$work/window" ||
        status=$?
    [ "$status" -eq 2 ] || fail "zorble --window without a display: status $status"
    ! grep -q "not installed" "$work/window" ||
        fail "the installed zorble does not find the installed window: $(cat "$work/window")"
fi
