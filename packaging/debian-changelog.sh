#!/bin/sh
# Makes the package's changelog.gz from NEWS: each release's heading
# "zorble VERSION (YYYY-MM-DD)" and its lines (the text before the first heading is NEWS's
# own preamble, not a release's) become an entry of a Debian changelog,
# signed by the maintainer at midnight (UTC) of the release's day; compressed with gzip -9
# and no name or time in the header, so the bytes depend on NEWS alone.
# usage: debian-changelog.sh NEWS MAINTAINER OUTPUT
set -eu
news=$1
maintainer=$2
output=$3
mkdir -p "$(dirname "$output")"
awk -v maintainer="$maintainer" '
    function finish_entry(    command, stamp, i) {
        if (version == "") return
        while (count > 0 && body[count] == "") count--
        print "zorble (" version ") unstable; urgency=medium"
        print ""
        for (i = 1; i <= count; i++) print body[i]
        print ""
        command = "date -u -R -d " day
        command | getline stamp
        close(command)
        print " -- " maintainer "  " stamp
        count = 0
    }
    /^zorble [^ ]+ \([0-9]+-[0-9]+-[0-9]+\)$/ {
        if (version != "") { finish_entry(); print "" }
        version = $2
        day = substr($3, 2, 10)
        next
    }
    version == "" { next }
    count == 0 && $0 == "" { next }
    { body[++count] = $0 }
    END {
        if (version == "") { print "NEWS: no release heading" >"/dev/stderr"; exit 1 }
        finish_entry()
    }
' "$news" >"$output.text"
gzip -9 -n -c "$output.text" >"$output"
rm -f "$output.text"
