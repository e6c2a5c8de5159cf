#!/bin/sh
# `cpack -G DEB` makes zorble_<version>_<architecture>.deb, for the architecture dpkg
# names, whatever the umask: its control fields (maintainer, description, section, the
# Depends of the dynamically linked program), its files (the program, the manual page, the
# copyright and the changelog, no other, each root's with the usual mode), the copyright in
# Debian's machine-readable form with the text of LICENSE, the changelog readable by dpkg
# at the package's version, and the program in it runs. lintian finds neither an error nor
# a warning in a plain build's package, nor a program built without FORTIFY (a package of
# the sanitizers' build is not one anybody ships).
# usage: debian_package.sh CPACK BUILD_FOLDER VERSION LICENSE plain|sanitized
set -eu
cpack=$1
build=$2
version=$3
license=$4
kind=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Made under a umask that lets others read nothing, so that a mode taken from it shows.
(umask 077 && cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work") >"$work/log" 2>&1 ||
    fail "cpack: $(cat "$work/log")"
architecture=$(dpkg --print-architecture)
deb=$work/zorble_${version}_${architecture}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zorble ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
field Maintainer | grep -q '^[^<]* <[^>]*@[^>]*>$' || fail "Maintainer: $(field Maintainer)"
field Description | grep -q 'writes it backwards' || fail "Description: $(field Description)"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
# Depends as dpkg-shlibdeps finds them: the C library, libtinfo and the C++ runtime, each
# with a lowest version.
for library in libc6 libtinfo6 libstdc++6; do
    field Depends | tr ',' '\n' | grep -q "^ *$library (>= [0-9][^)]*)$" ||
        fail "Depends has no $library: $(field Depends)"
done
for none in Pre-Depends Recommends; do
    [ -z "$(field $none)" ] || fail "$none: $(field $none)"
done

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
cat >"$work/expected" <<'EOF'
./usr/bin/zorble
./usr/share/doc/zorble/changelog.gz
./usr/share/doc/zorble/copyright
./usr/share/man/man1/zorble.1.gz
EOF
diff "$work/expected" "$work/files" >&2 || fail "the package's files differ"
dpkg-deb --contents "$deb" | awk '
    $6 == "./usr/bin/zorble" { if ($1 != "-rwxr-xr-x") print; next }
    $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
    $1 != "-rw-r--r--" { print }
    $2 != "root/root" { print }' >"$work/modes"
[ ! -s "$work/modes" ] || fail "modes or owners other than Debian's: $(cat "$work/modes")"

dpkg-deb --extract "$deb" "$work/root"
program=$work/root/usr/bin/zorble
readelf --program-headers "$program" | grep -q INTERP || fail "the packaged program is static"
! readelf --section-headers "$program" | grep -q -e '\.comment' -e '\.symtab' ||
    fail "the packaged program keeps its symbols or its .comment section"
"$here/hello_run.sh" "$program"

doc=$work/root/usr/share/doc/zorble
head -n 1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable form"
grep -qx "Copyright: $(sed -n 's/^Copyright (C) //p' "$license")" "$doc/copyright" ||
    fail "the copyright file's Copyright is not LICENSE's"
sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed -e '1d' -e 's/^ //' -e 's/^\.$//' \
    >"$work/licence_text"
sed '1,/^Copyright (C) /d' "$license" | sed '/./,$!d' >"$work/license_text"
diff "$work/license_text" "$work/licence_text" >&2 ||
    fail "the copyright file's licence is not the text of LICENSE"
gzip -d -c "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not version $version"

if [ "$kind" = plain ]; then
    status=0
    lintian --fail-on error,warning --info "$deb" >"$work/lintian" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "lintian (status $status):
$(cat "$work/lintian")"
    # An information tag, so not a failure to lintian: the program built without FORTIFY.
    ! grep -q 'hardening-no-fortify-functions' "$work/lintian" ||
        fail "lintian: $(grep 'hardening-no-fortify-functions' "$work/lintian")"
fi
