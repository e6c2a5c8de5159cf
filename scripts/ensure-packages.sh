#!/bin/sh
# Installs from Debian's packages whatever of the named packages is missing, where that can
# be done: apt-get is there, and the user is root or has sudo. A package is missing when
# dpkg does not hold it as installed (a removed package whose configuration is kept is
# missing); without dpkg, when its command (the table below) is not found. Where a missing
# package cannot be installed, one line says what is missing and how to install it, and
# the script goes on (status 0) when the commands of the missing packages are found all
# the same (a library, which has none, is left to the build to find); else status 1.
# usage: ensure-packages.sh PACKAGE...
set -eu

# The command that shows a package is there, where it is not the package's own name;
# "-" for a package that has no command (libraries, fonts, data).
command_of() {
    case $1 in
    lib*-dev | fonts-* | console-data) echo - ;;
    man-db) echo man ;;
    dpkg-dev) echo dpkg-shlibdeps ;;
    xvfb) echo Xvfb ;;
    x11-utils) echo xwininfo ;;
    x11-xserver-utils) echo xset ;;
    imagemagick) echo convert ;;
    rxvt-unicode) echo urxvt ;;
    stterm) echo st ;;
    dbus-x11) echo dbus-launch ;;
    openssh-server) echo sshd ;;
    openssh-client) echo ssh ;;
    qemu-system-x86) echo qemu-system-x86_64 ;;
    busybox-static) echo busybox ;;
    console-setup) echo setupcon ;;
    kbd) echo loadkeys ;;
    *) echo "$1" ;;
    esac
}
# Daemons' and administrators' commands live in sbin, which a user's PATH may lack.
found() { PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null 2>&1; }

missing=
for package in "$@"; do
    if found dpkg-query; then
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) || status=
        [ "$status" = installed ] || missing="$missing $package"
    else
        tool=$(command_of "$package")
        [ "$tool" = - ] || found "$tool" || missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=; elif found sudo; then sudo=sudo; else sudo=none; fi
if found apt-get && [ "$sudo" != none ]; then
    echo "installing:$missing" >&2
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        $missing >/dev/null
    exit 0
fi

# Not installable here: go on if every missing package's command is found all the same.
absent=
for package in $missing; do
    tool=$(command_of "$package")
    if [ "$tool" = - ]; then
        found dpkg-query && absent="$absent $package"
    else
        found "$tool" || absent="$absent $package"
    fi
done
[ -z "$absent" ] && exit 0
if found apt-get; then
    how="as root: apt-get install$absent"
else
    how="with the system's package manager (Debian's packages:$absent)"
fi
echo "zorble: missing:$absent; install them $how" >&2
for package in $absent; do
    [ "$(command_of "$package")" = - ] || exit 1
done
