#!/bin/sh
# Writes the copyright in Debian's machine-readable form (copyright-format 1.0) from the
# LICENSE file: its copyright line as the Copyright field, the text after it as the
# licence (Expat, Debian's name for the MIT licence).
# usage: debian-copyright.sh LICENSE OUTPUT
set -eu
license=$1
output=$2
holder=$(sed -n 's/^Copyright (C) //p' "$license" | head -n 1)
[ -n "$holder" ] || { echo "no copyright line in $license" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
{
    printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
    printf 'Upstream-Name: zorble\n\n'
    printf 'Files: *\nCopyright: %s\nLicense: Expat\n' "$holder"
    # The text after the copyright line, its leading empty lines dropped; every line
    # indented by one blank, an empty line as " .".
    sed '1,/^Copyright (C) /d' "$license" | sed '/./,$!d' | sed -e 's/^$/./' -e 's/^/ /'
} >"$output.new"
mv "$output.new" "$output"
