#!/bin/sh
# `cmake --install` into a temporary DESTDIR with a --prefix puts the program in bin/, its
# manual page in share/man/man1/ and its copyright and changelog in share/doc/zorble/; the
# installed program runs with a redirected input, and the installed page renders.
# usage: install.sh CMAKE BUILD_FOLDER
set -eu
cmake=$1
build=$2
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
diff "$work/expected" "$work/files" >&2 || fail "installed files differ"
[ -x "$work/root/opt/zorble/bin/zorble" ] || fail "the program is not executable"
"$here/hello_run.sh" "$work/root/opt/zorble/bin/zorble"
MANWIDTH=80 man --warnings=w -l "$work/root/opt/zorble/share/man/man1/zorble.1.gz" \
    >"$work/page" 2>"$work/man"
[ ! -s "$work/man" ] || fail "man warns: $(cat "$work/man")"
grep -q '^NAME' "$work/page" || fail "the installed page does not render"
