#!/bin/sh
# The manual page renders without a single warning, through groff and through man, and
# its table of keys says what the README's table says: the same commands, keys and effect
# on insert mode.
# usage: manual_page.sh PAGE README
set -eu
page=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

groff -t -man -ww -z -Tutf8 "$page" 2>"$work/groff"
[ ! -s "$work/groff" ] || fail "groff warns: $(cat "$work/groff")"
MANWIDTH=80 man --warnings=w -l "$page" >"$work/rendered" 2>"$work/man"
[ ! -s "$work/man" ] || fail "man warns: $(cat "$work/man")"
grep -q 'Toggle insert mode' "$work/rendered" || fail "man shows no table of keys"

# The page's table rows, "command|keys|insert mode"; a row whose third cell is a text
# block (T{ ... T}) has its last cell after the block's end.
awk -F'|' '
    /^\.TS/ { in_table = 1; next }
    /^\.TE/ { in_table = 0 }
    in_table && /^T}\|/ && pending { print command "|" keys "|" $2; pending = 0; next }
    in_table && NF >= 4 && $1 != "Command" { print $1 "|" $2 "|" $4 }
    in_table && NF == 3 && $3 == "T{" { command = $1; keys = $2; pending = 1 }
' "$page" | sed -e 's/\\e/\\/g' -e 's/\\-/-/g' | sort >"$work/page_keys"
sed -n '/^## Keys/,/^## /p' "$readme" | grep '^| ' | grep -v '^| Command |' |
    sed -e 's/^| //' -e 's/ |$//' -e 's/ | /|/g' | sort >"$work/readme_keys"
[ "$(wc -l <"$work/page_keys")" -eq 16 ] || fail "the page's table has not the sixteen commands:
$(cat "$work/page_keys")"
diff "$work/page_keys" "$work/readme_keys" >"$work/diff" ||
    fail "the page's keys (<) and the README's (>) differ:
$(cat "$work/diff")"
