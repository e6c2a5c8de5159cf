#!/bin/sh
# The two builds of the program are hardened as distributions build: each position-
# independent, with full RELRO (a read-only segment after the relocations, all made at
# start), the stack protector and FORTIFY's checked functions. build/installed/zorble is
# linked dynamically (it names them as dynamic symbols); build/zorble is static-pie where
# the toolchain links one (no program interpreter), else plain static.
# usage: hardened_programs.sh BUILD_FOLDER static-pie|static
set -eu
build=$1
static_kind=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The program's ELF type, whether it asks for an interpreter, its RELRO and binding.
check_layout() {
    program=$1
    readelf -h "$program" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
    readelf -l -W "$program" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
    readelf -d -W "$program" | grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' ||
        fail "$program binds lazily (partial RELRO)"
}
# The program's symbols (dynamic or static, as given) name the stack protector's handler and
# some checked function of FORTIFY.
check_symbols() {
    program=$1
    shift
    nm "$@" "$program" >"$work/symbols" 2>/dev/null || true
    grep -q ' __stack_chk_fail' "$work/symbols" || fail "$program has no stack protector"
    grep -q ' __[a-z_]*_chk\($\|@\)' "$work/symbols" ||
        fail "$program has no checked function of FORTIFY"
}

installed=$build/installed/zorble
check_layout "$installed"
readelf -l "$installed" | grep -q INTERP || fail "$installed is static"
check_symbols "$installed" -D

static=$build/zorble
if [ "$static_kind" = static-pie ]; then
    check_layout "$static"
    ! readelf -l "$static" | grep -q INTERP || fail "$static asks for a program interpreter"
fi
check_symbols "$static"
