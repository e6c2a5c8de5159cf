#!/bin/sh
# The manual page renders without a single warning, through groff in every device and
# through man at 80 and 60 columns, and mandoc finds nothing to say of it down to its
# style checks. At 80 columns no line is wider, and each row of the table of keys stays on
# one line. It has examples, its authors and LICENSE's copyright line; its table of keys
# says what the README's table says: the same commands, keys and effect on insert mode.
# usage: manual_page.sh PAGE README LICENSE
set -eu
page=$1
readme=$2
license=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every device, each with the glyphs it has or their words; ASCII in the C locale too.
for device in utf8 ascii latin1 ps pdf; do
    groff -t -man -ww -z -T"$device" "$page" 2>"$work/groff"
    [ ! -s "$work/groff" ] || fail "groff -T$device warns: $(cat "$work/groff")"
done
LANG=C LC_ALL=C groff -t -man -ww -z -Tascii "$page" 2>"$work/groff"
[ ! -s "$work/groff" ] || fail "groff -Tascii warns in the C locale: $(cat "$work/groff")"
# Down to 60 columns every table fits.
for width in 80 60; do
    MANWIDTH=$width man --warnings=w -l "$page" >"$work/rendered" 2>"$work/man"
    [ ! -s "$work/man" ] || fail "man at $width columns warns: $(cat "$work/man")"
done
mandoc -Tlint -W style "$page" >"$work/mandoc" 2>&1 || true
[ ! -s "$work/mandoc" ] || fail "mandoc -Tlint says: $(cat "$work/mandoc")"
# Rendered in ASCII, a byte is a column.
MANWIDTH=80 man -E ascii -l "$page" >"$work/ascii" 2>/dev/null
awk 'length > 80 { print "line " NR ": " $0 }' "$work/ascii" >"$work/wide"
[ ! -s "$work/wide" ] || fail "wider than 80 columns: $(cat "$work/wide")"
for section in EXAMPLES AUTHORS COPYRIGHT; do
    grep -q "^$section\$" "$work/ascii" || fail "no $section"
done
grep -q -x -F "$(grep '^Copyright (C) ' "$license")." "$page" ||
    fail "the page's copyright is not LICENSE's: $(grep '^Copyright' "$license")"

# The rows of the table of keys, "command|keys|insert mode".
awk -F'|' '
    /^\.TE/ { in_table = 0 }
    in_table && NF == 3 { print }
    $0 == "Command|PC keys|Insert mode" { in_table = 1 }
' "$page" | sed -e 's/\\e/\\/g' -e 's/\\-/-/g' | sort >"$work/page_keys"
# Each row is one line of the rendered page: command, keys, insert mode.
while IFS='|' read -r command keys mode; do
    grep -F "$command" "$work/ascii" | grep -F "$keys" | grep -q -F " $mode" ||
        fail "the row of $command is not one line at 80 columns:
$(grep -F -A 2 "$command" "$work/ascii")"
done <"$work/page_keys"
sed -n '/^## Keys/,/^## /p' "$readme" | grep '^| ' | grep -v '^| Command |' |
    sed -e 's/^| //' -e 's/ |$//' -e 's/ | /|/g' | sort >"$work/readme_keys"
[ "$(wc -l <"$work/page_keys")" -eq 16 ] || fail "the page's table has not the sixteen commands:
$(cat "$work/page_keys")"
diff "$work/page_keys" "$work/readme_keys" >"$work/diff" ||
    fail "the page's keys (<) and the README's (>) differ:
$(cat "$work/diff")"
