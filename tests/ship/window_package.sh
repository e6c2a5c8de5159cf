#!/bin/sh
# Where the window is built, `cpack -G DEB` makes zorble-window_<version>_<architecture>.deb
# beside zorble's: the window program in /usr/libexec/zorble/, where zorble --window finds
# it, the desktop entry (valid, Terminal=false, running zorble --window) and its icon, the
# copyright and changelog, each root's with the usual mode; Depends on zorble of the same
# version, fonts-pc, SDL2 and FreeType, while zorble's Depends name neither library. The
# window program in the package says why it opens no window where there is no display.
# lintian finds neither an error nor a warning in a plain build's package.
# usage: window_package.sh CPACK BUILD_FOLDER VERSION plain|sanitized
set -eu
cpack=$1
build=$2
version=$3
kind=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(umask 077 && cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work") >"$work/log" 2>&1 ||
    fail "cpack: $(cat "$work/log")"
architecture=$(dpkg --print-architecture)
deb=$work/zorble-window_${version}_${architecture}.deb
terminal_deb=$work/zorble_${version}_${architecture}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"
[ -f "$terminal_deb" ] || fail "no $(basename "$terminal_deb") beside it: $(ls "$work")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zorble-window ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
[ "$(field Description | head -n 1)" != "$(dpkg-deb --field "$terminal_deb" Description | head -n 1)" ] ||
    fail "the same summary as zorble's: $(field Description | head -n 1)"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//')
echo "$depends" | grep -qx "zorble (= $version)" || fail "Depends has no zorble (= $version): $depends"
echo "$depends" | grep -qx "fonts-pc" || fail "Depends has no fonts-pc: $depends"
for library in libsdl2-2.0-0 libfreetype6 libc6; do
    echo "$depends" | grep -q "^$library (>= [0-9][^)]*)$" || fail "Depends has no $library: $depends"
done
dpkg-deb --field "$terminal_deb" Depends | grep -q -e libsdl2 -e libfreetype -e zlib &&
    fail "zorble depends on the window's libraries: $(dpkg-deb --field "$terminal_deb" Depends)"

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
cat >"$work/expected" <<'EOF'
./usr/libexec/zorble/zorble-window
./usr/share/applications/zorble.desktop
./usr/share/doc/zorble-window/changelog.gz
./usr/share/doc/zorble-window/copyright
./usr/share/icons/hicolor/scalable/apps/zorble.svg
./usr/share/lintian/overrides/zorble-window
EOF
diff "$work/expected" "$work/files" >&2 || fail "the package's files differ"
dpkg-deb --contents "$deb" | awk '
    $6 == "./usr/libexec/zorble/zorble-window" { if ($1 != "-rwxr-xr-x") print; next }
    $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
    $1 != "-rw-r--r--" { print }
    $2 != "root/root" { print }' >"$work/modes"
[ ! -s "$work/modes" ] || fail "modes or owners other than Debian's: $(cat "$work/modes")"

dpkg-deb --extract "$deb" "$work/root"
entry=$work/root/usr/share/applications/zorble.desktop
desktop-file-validate "$entry" >"$work/validate" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate")"
grep -qx 'Terminal=false' "$entry" || fail "the desktop entry opens a terminal"
grep -qx 'Exec=zorble --window' "$entry" || fail "the desktop entry runs: $(grep '^Exec=' "$entry")"
grep -qx 'Icon=zorble' "$entry" || fail "the desktop entry's icon: $(grep '^Icon=' "$entry")"
head -c 200 "$work/root/usr/share/icons/hicolor/scalable/apps/zorble.svg" | grep -q '<svg ' ||
    fail "the icon is no SVG picture"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
    "$work/root/usr/libexec/zorble/zorble-window" </dev/null >/dev/null 2>"$work/window" || status=$?
[ "$status" -eq 2 ] || fail "the window program without a display: status $status"
[ "$(wc -l <"$work/window")" -eq 1 ] || fail "not one line on standard error: $(cat "$work/window")"

if [ "$kind" = plain ]; then
    status=0
    lintian --fail-on error,warning --info "$deb" >"$work/lintian" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "lintian (status $status):
$(cat "$work/lintian")"
fi
