#!/bin/sh
# Runs a zorble program once with HeLLo on a redirected standard input and no terminal,
# and checks the bytes it writes and its exit status.
# usage: hello_run.sh PROGRAM
set -eu
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'What is the word you would like written backwards? HeLLo' >"$work/expected"
printf '\r\n\r\n\r\n\r\n\r\n\r\n\r\n%37sOllEh' '' >>"$work/expected"
status=0
printf 'HeLLo\n' | setsid --wait "$program" >"$work/output" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: $program ended with status $status" >&2; exit 1; }
cmp "$work/expected" "$work/output" >&2 || { echo "FAIL: $program wrote other bytes" >&2; exit 1; }
