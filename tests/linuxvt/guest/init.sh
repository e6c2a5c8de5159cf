#!/bin/sh
# The first process of the test guest. Sets the console up as the mode asks (keymap and
# font, from the kernel command line's zorble.mode), starts an interactive shell with job
# control on tty1, and then serves the driver on the first serial line: each line it reads
# is run as a shell command, its output followed by "@@rc STATUS".
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
export PATH=/bin:/usr/bin

mode=text25
for word in $(cat /proc/cmdline); do
    case $word in zorble.mode=*) mode=${word#zorble.mode=} ;; esac
done
if [ "$mode" = setup25 ]; then
    # Debian's console-setup: the keymap ckbcomp makes for the US layout, and its font.
    loadkeys -q -u -C /dev/tty1 /share/console-setup.kmap
    setfont -C /dev/tty1 /share/Lat15-Fixed16.psf.gz
fi

# The console's bell and LEDs, seen by a listening input device.
insmod /share/uinput.ko
vtprobe listen &
i=0
while [ ! -e /tmp/bells ] && [ $i -lt 500 ]; do usleep 10000; i=$((i + 1)); done

# The shell the user has on tty1; its prompt is found on the screen by its text.
cat >/tmp/shellrc <<'EOF'
PS1='shell> '
export LANG=C.UTF-8
# session NAME COMMAND...: runs the command as the shell's job and records how it left
# the terminal and the keyboard.
from_nothing() {
    zorble </dev/null
}
session() {
    name=$1
    shift
    before=$(stty -g)
    keyboard=$(vtprobe keyboard)
    "$@"
    status=$?
    echo "status=$status|stty=$before|stty_after=$(stty -g)|keyboard=$keyboard|keyboard_after=$(vtprobe keyboard)" >/tmp/$name.end
}
EOF
# The shell on tty1, in a session of its own with tty1 as its terminal; started again by the
# driver after a hangup has ended the one before.
tty1_shell() {
    (cd /tmp && ENV=/tmp/shellrc vtprobe default-signals setsid -c sh -i </dev/tty1 >/dev/tty1 2>&1) &
}
tty1_shell

stty -F /dev/ttyS0 115200 raw -echo
exec </dev/ttyS0 >/dev/ttyS0 2>&1
echo "@@ready $mode"
while read -r line; do
    eval "$line"
    echo "@@rc $?"
done
