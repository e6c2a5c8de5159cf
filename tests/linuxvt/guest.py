"""The test guest: a Debian kernel in QEMU (TCG), an initramfs with busybox, the program and
the probe, a shell on tty1, and the driver's line on the first serial port.

make_guest() fetches the kernel once (apt-get download, then the package's files) and builds
the initramfs; Guest boots it in one console mode and talks to it: commands over the serial
line, keys through the monitor (its input events, named as its sendkey names them, reach
the guest as PS/2 scan codes through the kernel's keyboard driver), pictures through
screendump.
"""
import ctypes
import gzip
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# The console modes: the kernel's command line for each, and the console size it gives.
# The font is the one the console starts with; None: the kernel's VGA font.
MODES = {
    "text25": {"append": "vga=normal", "size": (25, 80), "fb": False, "font": None},
    "setup25": {"append": "vga=normal", "size": (25, 80), "fb": False,
                "font": "Lat15-Fixed16.psf.gz"},
    "text50": {"append": "vga=ext", "size": (50, 80), "fb": False, "font": None},
    "fb100": {"append": "vga=0x314", "size": (37, 100), "fb": True, "font": None},
    # VGA text with kbd's and console-setup's German and French keymaps loaded in turn, then
    # the hangups.
    "keymaps25": {"append": "vga=normal", "size": (25, 80), "fb": False, "font": None},
}
CONSOLE_FONTS = "/usr/share/consolefonts"
# The font that holds every glyph of the PC set, from Debian's package console-data.
FULL_FONT = "default8x16.psf.gz"

# The glyphs of the PC character set as Unicode, as the program shows its cell codes.
CONTROL_GLYPHS = "\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def pc_glyph(code):
    if code < 32:
        return CONTROL_GLYPHS[code]
    if code == 127:
        return "\u2302"
    if code == 255:
        return "\u00a0"
    return bytes([code]).decode("cp437")


def font_positions(name):
    """The positions of a console font's glyphs by the characters its Unicode table
    gives them: {character: position}."""
    with open(os.path.join(CONSOLE_FONTS, name), "rb") as source:
        data = source.read()
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    positions = {}
    if data[:2] == b"\x36\x04":  # PSF 1: 16-bit entries, 0xFFFF ends a glyph's
        count = 512 if data[2] & 1 else 256
        at = 4 + count * data[3]
        for glyph in range(count):
            while True:
                value = int.from_bytes(data[at:at + 2], "little")
                at += 2
                if value == 0xFFFF:
                    break
                if value != 0xFFFE:
                    positions.setdefault(chr(value), glyph)
        return positions
    header = [int.from_bytes(data[i:i + 4], "little") for i in range(0, 32, 4)]
    size, count, glyph_size = header[2], header[4], header[5]
    at = size + count * glyph_size  # PSF 2: UTF-8 entries, 0xFF ends a glyph's
    for glyph in range(count):
        entries = data[at:data.index(b"\xff", at)]
        at += len(entries) + 1
        for sequence in entries.split(b"\xfe")[0:1]:
            for character in sequence.decode("utf-8"):
                positions.setdefault(character, glyph)
    return positions

BOOT_TIMEOUT = 60.0
# The PS/2 keyboard's queue holds 16 bytes and drops what comes beyond them: no more key
# events are sent while this many may not have reached the guest yet.
MOST_EVENTS_IN_FLIGHT = 6
KEYS_TIMEOUT = 10.0
COMMAND_TIMEOUT = 30.0


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def fetch_kernel(work):
    """The kernel of Debian's linux-image-amd64 and its uinput module, fetched once."""
    kernel = os.path.join(work, "vmlinuz")
    uinput = os.path.join(work, "uinput.ko")
    if os.path.exists(kernel) and os.path.exists(uinput):
        return kernel, uinput
    with tempfile.TemporaryDirectory(dir=work) as download:
        run(["apt-get", "download", "linux-image-amd64"], cwd=download)
        meta = [name for name in os.listdir(download) if name.endswith(".deb")][0]
        depends = run(["dpkg-deb", "-f", os.path.join(download, meta), "Depends"]).stdout
        image = depends.decode().split(",")[0].split("|")[0].split("(")[0].strip()
        run(["apt-get", "download", image], cwd=download)
        package = [name for name in os.listdir(download) if name.startswith(image + "_")][0]
        tree = os.path.join(download, "tree")
        os.mkdir(tree)
        files = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", os.path.join(download, package)],
                                 stdout=subprocess.PIPE)
        run(["tar", "-x", "-C", tree, "--wildcards", "./boot/vmlinuz-*", "*/uinput.ko"],
            stdin=files.stdout)
        files.wait()
        for root, _, names in os.walk(tree):
            for name in names:
                if name.startswith("vmlinuz-"):
                    shutil.copy(os.path.join(root, name), kernel + ".part")
                if name == "uinput.ko":
                    shutil.copy(os.path.join(root, name), uinput)
        os.rename(kernel + ".part", kernel)
    return kernel, uinput


class Cpio:
    """An initramfs in the newc format, built in memory."""

    def __init__(self):
        self.data = bytearray()
        self.inode = 1

    def entry(self, name, mode, body=b""):
        fields = [self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0]
        self.inode += 1
        self.data += b"070701" + b"".join(b"%08X" % value for value in fields)
        self.data += name.encode() + b"\0"
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def directory(self, name):
        self.entry(name, 0o040755)

    def file(self, name, path, mode=0o100755):
        with open(path, "rb") as source:
            self.entry(name, mode, source.read())

    def link(self, name, target):
        self.entry(name, 0o120777, target.encode())

    def text(self, name, text, mode=0o100755):
        self.entry(name, mode, text.encode())

    def finish(self):
        self.entry("TRAILER!!!", 0)
        return bytes(self.data)


def console_setup_keymap(layout="us"):
    """The keymap Debian's console-setup makes for a layout (ckbcomp)."""
    return run(["ckbcomp", "-layout", layout]).stdout.decode()


# The national keymaps the keymap sessions load: kbd's (Debian's package console-data),
# by their paths under the keymaps folder, with the folder of the files they include.
KEYMAPS = "/usr/share/keymaps"
KBD_KEYMAPS = ["i386/qwertz/de-latin1.kmap.gz", "i386/azerty/fr-latin9.kmap.gz"]
KBD_INCLUDES = ["i386/include"]
SETUP_LAYOUTS = ["de", "fr"]


def add_keymaps(archive):
    """kbd's keymaps where loadkeys looks for them (unpacked, so that it needs no gzip),
    and console-setup's for the same layouts."""
    folders = set()
    files = list(KBD_KEYMAPS)
    for include in KBD_INCLUDES:
        files += [os.path.join(include, name) for name in sorted(os.listdir(
            os.path.join(KEYMAPS, include)))]
    for name in files:
        parts = os.path.dirname(name).split("/")
        for depth in range(1, len(parts) + 1):
            folder = "/".join(parts[:depth])
            if folder not in folders:
                folders.add(folder)
                archive.directory("usr/share/keymaps/" + folder)
        with gzip.open(os.path.join(KEYMAPS, name)) as source:
            archive.entry("usr/share/keymaps/" + name[:-len(".gz")], 0o100644, source.read())
    for layout in SETUP_LAYOUTS:
        archive.text(f"share/console-setup-{layout}.kmap", console_setup_keymap(layout), 0o100644)


def make_guest(work, programs):
    """Fetches the kernel and builds the initramfs; programs maps guest names to files."""
    os.makedirs(work, exist_ok=True)
    kernel, uinput = fetch_kernel(work)
    archive = Cpio()
    for folder in ["bin", "lib", "lib64", "lib/x86_64-linux-gnu", "share", "proc", "sys", "dev",
                   "tmp", "usr", "usr/share", "usr/share/keymaps"]:
        archive.directory(folder)
    archive.file("init", os.path.join(HERE, "guest", "init.sh"))
    archive.file("bin/busybox", shutil.which("busybox"))
    archive.link("bin/sh", "busybox")
    for name, path in programs.items():
        archive.file("bin/" + name, path)
    # kbd's loadkeys, setfont and kbd_mode, with the C library they load.
    for tool in ["loadkeys", "setfont", "kbd_mode"]:
        archive.file("bin/" + tool, shutil.which(tool))
    archive.file("lib64/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2")
    archive.file("lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6")
    archive.file("share/uinput.ko", uinput, 0o100644)
    archive.text("share/console-setup.kmap", console_setup_keymap(), 0o100644)
    add_keymaps(archive)
    for font in [MODES["setup25"]["font"], FULL_FONT]:
        archive.file("share/" + font, os.path.join(CONSOLE_FONTS, font), 0o100644)
    initrd = os.path.join(work, "initrd.cpio")
    with open(initrd + ".part", "wb") as out:
        out.write(archive.finish())
    os.rename(initrd + ".part", initrd)
    return kernel, initrd


PR_SET_PDEATHSIG = 1


def end_with_parent():
    """In the child before QEMU starts: the guest ends when the driver does, however the
    driver ends (a test's time limit kills it)."""
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class GuestError(Exception):
    pass


class Picture:
    """A screendump: a PPM image, read as rows of RGB triples."""

    def __init__(self, path):
        with open(path, "rb") as source:
            data = source.read()
        header = []
        at = 0
        while len(header) < 4:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            header.append(data[start:at])
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = data[at + 1:]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])


class Guest:
    def __init__(self, mode, work, kernel, initrd):
        self.mode = mode
        self.work = work
        self.kernel = kernel
        self.initrd = initrd
        self.rows, self.columns = MODES[mode]["size"]
        self.fb = MODES[mode]["fb"]
        self.lines = queue.Queue()
        self.process = None
        self.qmp = None
        self.qmp_file = None
        self.dumps = 0
        self.keyboard_bytes = None  # the keyboard interrupts known to have come
        self.events_in_flight = 0

    # ---- Start and stop ---------------------------------------------------------------

    def start(self):
        socket_path = os.path.join(self.work, f"qmp-{self.mode}.sock")
        if os.path.exists(socket_path):
            os.unlink(socket_path)
        append = " ".join(["console=ttyS1", "quiet", "loglevel=3", "panic=-1",
                           "consoleblank=0", f"zorble.mode={self.mode}",
                           MODES[self.mode]["append"]])
        command = ["qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "256",
                   "-nodefaults", "-no-user-config", "-vga", "std", "-display", "none",
                   "-no-reboot", "-kernel", self.kernel, "-initrd", self.initrd,
                   "-append", append, "-serial", "stdio",
                   "-serial", "file:" + os.path.join(self.work, f"kernel-{self.mode}.log"),
                   "-qmp", f"unix:{socket_path},server=on,wait=off"]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
        threading.Thread(target=self._read_serial, daemon=True).start()
        give_up = time.monotonic() + BOOT_TIMEOUT
        while not os.path.exists(socket_path):
            if time.monotonic() > give_up or self.process.poll() is not None:
                raise GuestError("QEMU did not start")
            time.sleep(0.01)
        self.qmp = socket.socket(socket.AF_UNIX)
        self.qmp.connect(socket_path)
        self.qmp_file = self.qmp.makefile("rwb")
        self._qmp_read()  # the greeting
        self._qmp({"execute": "qmp_capabilities"})
        self.wait_line("@@ready", give_up - time.monotonic())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    # ---- The serial line ----------------------------------------------------------------

    def _read_serial(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("latin-1").rstrip("\r\n"))
        self.lines.put(None)

    def wait_line(self, prefix, timeout):
        give_up = time.monotonic() + timeout
        skipped = []
        while True:
            left = give_up - time.monotonic()
            if left <= 0:
                raise GuestError(f"no line {prefix!r} in {timeout:.0f} s; got {skipped[-5:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise GuestError("the guest ended")
            if line.startswith(prefix):
                return line, skipped
            skipped.append(line)

    def sh(self, command, timeout=COMMAND_TIMEOUT):
        """Runs a shell command in the guest; its output lines."""
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        line, output = self.wait_line("@@rc ", timeout)
        if line != "@@rc 0":
            raise GuestError(f"{command!r} ended with {line}: {output}")
        return output

    # ---- The monitor --------------------------------------------------------------------

    def _qmp_read(self):
        while True:
            message = json.loads(self.qmp_file.readline())
            if "event" not in message:
                return message

    def _qmp(self, command):
        self.qmp_file.write(json.dumps(command).encode() + b"\n")
        self.qmp_file.flush()
        answer = self._qmp_read()
        if "error" in answer:
            raise GuestError(f"monitor: {answer['error']}")
        return answer.get("return")

    def key(self, *names):
        """Presses each key in turn, named as the monitor's sendkey names them ("a",
        "shift-a", "ctrl-alt-f2"): the keys of a name pressed in order, let go in reverse.
        Each is one input event of the monitor, so that keys held with hold() stay held."""
        for name in names:
            codes = name.split("-")
            events = [key_event(code, True) for code in codes]
            events += [key_event(code, False) for code in reversed(codes)]
            self._send_events(events)

    def type_text(self, text):
        self.key(*[KEY_NAMES.get(c, c) for c in text])

    def hold(self, name, down):
        """Presses or lets go one key, for chords the sendkey form cannot make."""
        self._send_events([key_event(name, down)])

    def _send_events(self, events):
        if self.keyboard_bytes is None:
            self.keyboard_bytes = int(self.sh("vtprobe keyboard-irqs")[-1])
        if self.events_in_flight + len(events) > MOST_EVENTS_IN_FLIGHT:
            self.keys_taken()
        self._qmp({"execute": "input-send-event", "arguments": {"events": events}})
        self.events_in_flight += len(events)

    def keys_taken(self, more=0):
        """Waits until the guest has read a byte for every key event sent (each gives one
        or more), and `more` bytes besides (the keyboard's answers to the LEDs)."""
        target = self.keyboard_bytes + self.events_in_flight + more
        answer = self.sh(f"vtprobe keyboard-irqs {target} {int(KEYS_TIMEOUT * 1000)}",
                         KEYS_TIMEOUT + COMMAND_TIMEOUT)
        count = int(answer[-1])
        if count < target:
            raise GuestError(f"the keyboard took {count - self.keyboard_bytes} of"
                             f" {target - self.keyboard_bytes} bytes")
        self.keyboard_bytes = count
        self.events_in_flight = 0

    def picture(self):
        self.dumps += 1
        path = os.path.join(self.work, f"dump-{self.mode}-{self.dumps}.ppm")
        self._qmp({"execute": "screendump", "arguments": {"filename": path}})
        picture = Picture(path)
        os.unlink(path)
        return picture

    # ---- The console, as the probe tells it ---------------------------------------------

    def screen(self):
        words = self.sh("vtprobe screen")[-1].split()
        rows, columns, cursor_row, cursor_column = (int(word) for word in words[:4])
        cells = []
        for hex_row in words[4:]:
            raw = bytes.fromhex(hex_row)
            cells.append([(raw[i], raw[i + 1]) for i in range(0, len(raw), 2)])
        return Screen(rows, columns, cursor_row, cursor_column, cells)

    def wait_text(self, text, timeout=10.0, times=1):
        quoted = text.replace("'", "'\\''")
        answer = self.sh(f"vtprobe wait '{quoted}' {int(timeout * 1000)} {times}",
                         timeout + COMMAND_TIMEOUT)
        return answer[-1] == "found"

    def keyboard(self):
        """The keyboard's mode, lock flags and LEDs, as a dict."""
        words = self.sh("vtprobe keyboard")[-1].split()
        return dict(word.split("=", 1) for word in words)

    def bells(self):
        return int(self.sh("cat /tmp/bells")[-1])


def key_event(code, down):
    return {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": code}}}


# Characters typed with sendkey, by the names of their keys.
KEY_NAMES = {
    " ": "spc", "-": "minus", "=": "equal", "[": "bracket_left", "]": "bracket_right",
    ";": "semicolon", "'": "apostrophe", "`": "grave_accent", "\\": "backslash", ",": "comma",
    ".": "dot", "/": "slash", "!": "shift-1", "@": "shift-2", "#": "shift-3", "$": "shift-4",
    "%": "shift-5", "^": "shift-6", "&": "shift-7", "*": "shift-8", "(": "shift-9",
    ")": "shift-0", "_": "shift-minus", "+": "shift-equal", "?": "shift-slash",
    ":": "shift-semicolon", '"': "shift-apostrophe", "<": "shift-comma", ">": "shift-dot",
    "\r": "ret",
}
KEY_NAMES.update({chr(c): "shift-" + chr(c).lower() for c in range(ord("A"), ord("Z") + 1)})


class Screen:
    def __init__(self, rows, columns, cursor_row, cursor_column, cells):
        self.rows = rows
        self.columns = columns
        self.cursor = (cursor_row + 1, cursor_column + 1)  # 1-based, as the program counts
        self.cells = cells

    def row_text(self, row):
        """Row `row` (1-based) as text: each cell's code as a Latin-1 character."""
        return "".join(chr(code) for code, _ in self.cells[row - 1])

    def cell(self, row, column):
        return self.cells[row - 1][column - 1]

    def find_row(self, text):
        for row in range(1, self.rows + 1):
            if text in self.row_text(row):
                return row
        return 0

    def describe(self):
        lines = [f"cursor {self.cursor}"]
        for row in range(1, self.rows + 1):
            text = self.row_text(row).rstrip(" \0")
            if text:
                shown = "".join(c if 32 <= ord(c) < 127 else f"<{ord(c):02x}>" for c in text)
                lines.append(f"{row:2}: {shown}")
        return "\n".join(lines)
