#!/bin/sh
# A packager's build of the sources: configured with the tests off where neither GoogleTest
# nor libvterm can be found, it builds and makes the Debian package. Two such builds, in
# build folders of different paths, one after the other, give the same bytes (under one
# umask: the modes in the archive's member headers are cpack's umask); every file in the package has the last commit's time, and the program
# holds no path of its build folder. With the tests on, the same configure fails: the two
# libraries were out of reach indeed.
# usage: reproducible_package.sh CMAKE CPACK SOURCE_FOLDER
set -eu
cmake=$1
cpack=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The times come from the last commit, not from the caller's environment.
unset SOURCE_DATE_EPOCH
# Configures a Release build in the folder with GoogleTest out of reach of find_package
# and libvterm's pkg-config file out of reach; further arguments go to cmake.
mkdir "$work/no-pkg-config"
hide_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
configure() {
    folder=$1
    shift
    PKG_CONFIG_LIBDIR="$work/no-pkg-config" PKG_CONFIG_PATH='' \
        "$cmake" -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@"
}

# Builds and packs in the folder; prints the package's path.
build_package() {
    folder=$1
    log=$work/$(basename "$folder").log
    configure "$folder" "$hide_gtest" -DBUILD_TESTING=OFF >"$log" 2>&1 ||
        fail "configure with the tests off: $(cat "$log")"
    "$cmake" --build "$folder" -j 4 >>"$log" 2>&1 || fail "build: $(cat "$log")"
    (cd "$folder" && "$cpack" -G DEB -B "$folder/package") >>"$log" 2>&1 ||
        fail "cpack: $(cat "$log")"
    ls "$folder"/package/zorble_*.deb
}

umask 022
first=$(build_package "$work/a")
second=$(build_package "$work/a-longer-path/of/another/build")
cmp "$first" "$second" >&2 || {
    dpkg-deb --contents "$first" >"$work/first.contents"
    dpkg-deb --contents "$second" >"$work/second.contents"
    fail "two builds of the same sources differ:
$(diff "$work/first.contents" "$work/second.contents")"
}

dpkg-deb --extract "$first" "$work/root"
! grep -q -F "$work" "$work/root/usr/bin/zorble" || fail "the program holds its build folder's path"
if commit_time=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
    expected=$(TZ=UTC date -d "@$commit_time" '+%Y-%m-%d %H:%M')
    dpkg-deb --fsys-tarfile "$first" | TZ=UTC tar -t -v -f - | awk '{ print $4 " " $5 }' | sort -u \
        >"$work/times"
    [ "$(cat "$work/times")" = "$expected" ] ||
        fail "the package's file times are not the last commit's ($expected): $(cat "$work/times")"
fi

# With the tests on, the configure misses each library hidden alone.
"$cmake" -S "$source" -B "$work/no-gtest" -DBUILD_TESTING=ON "$hide_gtest" >/dev/null 2>&1 &&
    fail "with the tests on, the configure passed with GoogleTest hidden"
configure "$work/no-vterm" -DBUILD_TESTING=ON >/dev/null 2>&1 &&
    fail "with the tests on, the configure passed with libvterm hidden"
exit 0
