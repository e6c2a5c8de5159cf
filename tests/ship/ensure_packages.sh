#!/bin/sh
# scripts/ensure-packages.sh on systems without Debian's tools: each case runs it with a
# PATH of its own (every command of this system but dpkg's and apt's, plus what the case
# adds: dpkg-query, an apt-get that records what it is asked to install) and checks its
# status, what it printed and what it asked apt-get for.
# usage: ensure_packages.sh SCRIPT
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir "$work/tools"
for tool in /usr/bin/* /usr/local/bin/*; do
    case ${tool##*/} in dpkg* | apt*) continue ;; esac
    [ -e "$work/tools/${tool##*/}" ] || ln -s "$tool" "$work/tools/"
done
cat >"$work/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$APT_LOG"
STUB
# A user's id, for a user who is not root.
cat >"$work/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
chmod +x "$work/apt-get" "$work/id"

# case: what the PATH adds (none; dpkg-query; apt: dpkg-query and apt-get; user: the same
# for a user who is not root and has no sudo); the packages;
# the status; the line printed ("" for none); the packages apt-get is to install.
# A missing tool's package and a missing library are names no system has.
while IFS='|' read -r adds packages status line installed; do
    rm -rf "$work/path" "$work/apt.log"
    cp -R "$work/tools" "$work/path"
    case $adds in
    dpkg-query) ln -s "$(command -v dpkg-query)" "$work/path/" ;;
    apt | user) ln -s "$(command -v dpkg-query)" "$work/apt-get" "$work/path/" ;;
    esac
    if [ "$adds" = user ]; then
        rm -f "$work/path/id" "$work/path/sudo"
        ln -s "$work/id" "$work/path/"
    fi
    got=0
    # shellcheck disable=SC2086
    APT_LOG=$work/apt.log PATH=$work/path "$script" $packages >"$work/out" 2>&1 || got=$?
    what="with $adds, $packages"
    [ "$got" = "$status" ] || fail "$what: status $got, not $status: $(cat "$work/out")"
    if [ -z "$line" ]; then
        [ ! -s "$work/out" ] || fail "$what: printed $(cat "$work/out")"
    elif [ "$status" != 0 ] || [ "$adds" != apt ]; then
        [ "$(wc -l <"$work/out")" -eq 1 ] || fail "$what: not one line: $(cat "$work/out")"
        grep -q -F -- "$line" "$work/out" || fail "$what: no \"$line\" in: $(cat "$work/out")"
    fi
    asked=$(grep install "$work/apt.log" 2>/dev/null | sed 's/.* -qq //') || asked=
    [ "$asked" = "$installed" ] || fail "$what: apt-get asked to install \"$asked\", not \"$installed\""
done <<'CASES'
none|cmake make sh|0||
none|cmake libzorble-absent-dev fonts-dejavu-core|0||
none|cmake zorble-absent-tool|1|missing: zorble-absent-tool; install them with the system's package manager|
dpkg-query|cmake|0||
dpkg-query|cmake libzorble-absent-dev|0|missing: libzorble-absent-dev; install them with the system's package manager (Debian's packages: libzorble-absent-dev)|
dpkg-query|zorble-absent-tool libzorble-absent-dev|1|missing: zorble-absent-tool libzorble-absent-dev|
apt|cmake libzorble-absent-dev zorble-absent-tool|0|installing: libzorble-absent-dev zorble-absent-tool|libzorble-absent-dev zorble-absent-tool
apt|cmake|0||
user|cmake libzorble-absent-dev|0|missing: libzorble-absent-dev; install them as root: apt-get install libzorble-absent-dev|
user|zorble-absent-tool cmake|1|missing: zorble-absent-tool; install them as root: apt-get install zorble-absent-tool|
CASES
