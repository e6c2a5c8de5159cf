#!/bin/sh
# A packager's build of the sources: configured with the tests off where neither GoogleTest
# nor libvterm can be found, it builds and makes the Debian package. Two such builds give
# the same bytes however their environments differ in what a build may take in by chance:
# the build folder's name and depth, the umask (022, 002), the time zone and the language.
# So do two builds by the README's recipe for packagers (dpkg-buildflags' flags exported,
# RelWithDebInfo, so with debug information), whose program has the stack protector and
# FORTIFY's checked functions. Every file in the package has the last commit's time, and
# the program, debug information included, holds no path of its build folder. With the
# tests on, the same configure fails: the two libraries were out of reach indeed.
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
# Configures a build in the folder with GoogleTest out of reach of find_package and
# libvterm's pkg-config file out of reach; further arguments go to cmake.
mkdir "$work/no-pkg-config"
hide_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
configure() {
    folder=$1
    shift
    PKG_CONFIG_LIBDIR="$work/no-pkg-config" PKG_CONFIG_PATH='' \
        "$cmake" -S "$source" -B "$folder" "$@"
}

# Builds and packs in the folder, of the build type; prints the package's path.
build_package() {
    folder=$1
    type=$2
    log=$work/$(basename "$folder").log
    configure "$folder" -DCMAKE_BUILD_TYPE="$type" "$hide_gtest" -DBUILD_TESTING=OFF >"$log" 2>&1 ||
        fail "configure with the tests off: $(cat "$log")"
    "$cmake" --build "$folder" -j 4 >>"$log" 2>&1 || fail "build: $(cat "$log")"
    (cd "$folder" && "$cpack" -G DEB -B "$folder/package") >>"$log" 2>&1 ||
        fail "cpack: $(cat "$log")"
    ls "$folder"/package/zorble_*.deb
}

# The README's recipe: the flags dpkg-buildflags gives, taken in the source folder (its
# file prefix map names the folder it is run in), and RelWithDebInfo.
build_recipe_package() {
    (cd "$source" && eval "$(dpkg-buildflags --export=sh 2>/dev/null)" && build_package "$1" RelWithDebInfo)
}

# The same package from two environments: the second one's folder has a longer name and
# lies deeper, its umask lets the group write, its time zone and language are others.
compare() {
    kind=$1
    first=$( (umask 022 && TZ=UTC LANG=C.UTF-8 "build_${kind}_package" "$work/$kind-a") )
    second=$( (umask 002 && TZ=Pacific/Kiritimati LANG=de_DE.UTF-8 LC_ALL='' \
        "build_${kind}_package" "$work/$kind-a-longer-name/of/another/build") )
    cmp "$first" "$second" >&2 || {
        dpkg-deb --contents "$first" >"$work/first.contents"
        dpkg-deb --contents "$second" >"$work/second.contents"
        fail "two $kind builds of the same sources differ:
$(diff "$work/first.contents" "$work/second.contents")
$(ar tv "$first")
$(ar tv "$second")"
    }
    echo "$first"
}
build_release_package() { build_package "$1" Release; }

first=$(compare release)
recipe=$(compare recipe)

# The recipe's program, debug information included, holds no path of its build folder; in
# the package it has the stack protector and FORTIFY's checked functions.
for program in "$work/recipe-a/installed/zorble" "$work/recipe-a-longer-name/of/another/build/installed/zorble"; do
    ! grep -q -F "$work" "$program" || fail "$program holds its build folder's path"
    ! grep -q -F "$source" "$program" || fail "$program holds its source folder's path"
done
dpkg-deb --extract "$recipe" "$work/recipe-root"
symbols=$(nm -D "$work/recipe-root/usr/bin/zorble")
echo "$symbols" | grep -q ' __stack_chk_fail' || fail "the recipe's program has no stack protector"
echo "$symbols" | grep -q ' __[a-z_]*_chk@' || fail "the recipe's program has no FORTIFY checked function"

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
