#!/bin/sh
# `cpack -G DEB` makes zorble_<version>_<architecture>.deb, for the architecture dpkg
# names: its control fields (maintainer, description, section, no dependencies), its files
# (the program and the manual page, no other), and the program in it, static in a static
# build, runs.
# usage: debian_package.sh CPACK BUILD_FOLDER VERSION static|dynamic
set -eu
cpack=$1
build=$2
version=$3
linking=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work") >"$work/log" 2>&1 ||
    fail "cpack: $(cat "$work/log")"
architecture=$(dpkg --print-architecture)
deb=$work/zorble_${version}_${architecture}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"

dpkg-deb --info "$deb" >"$work/info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zorble ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
field Maintainer | grep -q '^[^<]* <[^>]*@[^>]*>$' || fail "Maintainer: $(field Maintainer)"
field Description | grep -q 'writes it backwards' || fail "Description: $(field Description)"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
for none in Depends Pre-Depends Recommends; do
    [ -z "$(field $none)" ] || fail "$none: $(field $none)"
done

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
printf './usr/bin/zorble\n./usr/share/man/man1/zorble.1.gz\n' >"$work/expected"
diff "$work/expected" "$work/files" >&2 || fail "the package's files differ"
dpkg-deb --contents "$deb" | grep ' \./usr/bin/zorble$' | grep -q '^-rwxr-xr-x root/root ' ||
    fail "the program is not root's and executable"

dpkg-deb --extract "$deb" "$work/root"
if [ "$linking" = static ]; then
    readelf --program-headers "$work/root/usr/bin/zorble" >"$work/headers"
    ! grep -q INTERP "$work/headers" || fail "the packaged program is not static"
fi
"$here/hello_run.sh" "$work/root/usr/bin/zorble"
