#!/usr/bin/env python3
"""The program in real terminal programs under Xvfb, checked at what a user sees.

Each session starts one terminal program on an X display of its own, running the relay,
which runs a small shell script on a pseudo-terminal of its own: the script shows a
calibration pattern (two green cells that give the cell grid in the screenshots, one cell of
the palette's black), waits, runs the program, then hands over to an interactive bash. Some
sessions run the script inside tmux, GNU screen or ssh to this machine, inside xterm. Keys
reach the program either as key presses in the focused window (xdotool windowfocus, then
XTEST) or as bytes written to the relay while no window has the focus. The relay's libvterm
screen says what the cells hold; screenshots (ImageMagick's import) say what the window shows.

Every failing check fails the run. KNOWN_FAULTS lists only checks that a terminal cannot
pass whatever the program sends (say why); their failures are reported and do not count.
ZORBLE_REALTERM_SESSIONS (or --only) names the sessions to run, as comma-separated prefixes
of their names. The run is skipped (exit status 77) only where Xvfb is not installed; an X
server that does not start is a failure.
"""
import argparse
import concurrent.futures
import getpass
import json
import os
import shlex
import socket
import stat
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
from xdisplay import XServerFailed, start_display

PROMPT = "What is the word you would like written backwards? "
ENTRY_COLUMN = len(PROMPT) + 1  # the column of the first typed character
KEY_PROMPT = "Hit any key to return to system"
SCREEN_SIZE = (1600, 1000)
WINDOW_TIMEOUT = 60.0
EVENT_TIMEOUT = 20.0
SAMPLE_SECONDS = 1.6  # long enough for two blink periods of every terminal here
BLACK_TOLERANCE = 8  # per channel, for the screenshot's rounding

FONT = "DejaVu Sans Mono"


# ---- the terminal programs ----------------------------------------------------------------
# Each routine makes the terminal's command line for a window of the given cells.

def xterm(columns, rows, title, command):
    return ["xterm", "-fa", FONT, "-fs", "12", "-geometry", f"{columns}x{rows}", "-T", title,
            "-e", *command]


def urxvt(columns, rows, title, command):
    return ["urxvt", "-fn", f"xft:{FONT}:pixelsize=16", "-geometry", f"{columns}x{rows}",
            "-title", title, "-e", *command]


def kitty(columns, rows, title, command):
    return ["kitty", "--config", "NONE", "-o", f"font_family={FONT}", "-o", "font_size=12",
            "-o", f"initial_window_width={columns}c", "-o", f"initial_window_height={rows}c",
            "-o", "remember_window_size=no", "-o", "placement_strategy=top-left",
            "--title", title, *command]


def alacritty(columns, rows, title, command):
    return ["alacritty", "--config-file", os.devnull,
            "-o", f"window.dimensions.columns={columns}", "-o", f"window.dimensions.lines={rows}",
            "-o", f'font.normal.family="{FONT}"', "-o", "font.size=12",
            "--title", title, "-e", *command]


def sakura(columns, rows, title, command):
    return ["sakura", "--columns", str(columns), "--rows", str(rows), "--title", title,
            "--font", f"{FONT} 12", "-e", shlex.join(command)]


def st(columns, rows, title, command):
    return ["st", "-f", f"{FONT}:pixelsize=16", "-g", f"{columns}x{rows}", "-t", title,
            "-e", *command]


def mlterm(columns, rows, title, command):
    return ["mlterm", "-g", f"{columns}x{rows}", "-T", title, "--fontsize", "16",
            "-e", *command]


def gnome_terminal(columns, rows, title, command):
    return ["gnome-terminal", "--wait", f"--geometry={columns}x{rows}", "--title", title,
            "--", *command]


def konsole(columns, rows, title, command):
    return ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar",
            "-p", f"TerminalColumns={columns}", "-p", f"TerminalRows={rows}",
            "-p", f"Font={FONT},12", "-e", *command]


def qterminal(columns, rows, title, command):
    # qterminal takes no size: its window is made large enough by the session (resize).
    return ["qterminal", "-e", shlex.join(command)]


def zutty(columns, rows, title, command):
    return ["zutty", "-geometry", f"{columns}x{rows}", "-title", title, "-e", *command]


def pterm(columns, rows, title, command):
    return ["pterm", "-geometry", f"{columns}x{rows}", "-title", title,
            "-fn", f"client:{FONT} 12", "-e", *command]


def eterm(columns, rows, title, command):
    # Eterm's default theme draws a background picture, a button bar and a scrollbar: none.
    return ["Eterm", "-g", f"{columns}x{rows}", "-T", title, "-n", title, "-F", "10x20",
            "--scrollbar", "0", "--background-pixmap", "", "-f", "white",
            "-b", "black", "-e", *command]


class Terminal:
    def __init__(self, make, env=None, window_class=None, resize=None):
        self.make = make
        self.env = env or {}
        self.window_class = window_class  # found by its class where it takes no title
        self.resize = resize  # window size in pixels, for a terminal that takes no size


# The keys with no symbol in Xvfb's key map, given the glyphs typed in the sessions.
TYPED_GLYPH_KEYS = [(217, "eacute"), (219, "odiaeresis"), (222, "U2591"), (230, "U263A"),
                    (248, "Greek_alpha")]

SOFTWARE_GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}
TERMINALS = {
    "kitty": Terminal(kitty, SOFTWARE_GL),
    "alacritty": Terminal(alacritty, SOFTWARE_GL),
    "xterm": Terminal(xterm),
    "urxvt": Terminal(urxvt),
    "sakura": Terminal(sakura),
    "st": Terminal(st),
    "mlterm": Terminal(mlterm),
    "gnome-terminal": Terminal(gnome_terminal, window_class="gnome-terminal"),
    "konsole": Terminal(konsole, window_class="konsole"),
    "qterminal": Terminal(qterminal, window_class="qterminal", resize=(1100, 700)),
    "zutty": Terminal(zutty, SOFTWARE_GL),
    "pterm": Terminal(pterm),
    "eterm": Terminal(eterm),
}


# ---- what runs between the terminal and the program: tmux, GNU screen, ssh -----------------
# Each routine makes the command that runs the session's script inside it; the relay runs it,
# so the relay's screen is what the terminal shows and injected bytes pass through it too.

def tmux_with(term):
    def command(session, script):
        conf = os.path.join(session.folder, "tmux.conf")
        with open(conf, "w") as f:
            # The status line's own green would be taken for the calibration cells; it shows
            # when the prefix key has been taken.
            f.write(f"set -g default-terminal {term}\nset -g status-style bg=blue,fg=white\n"
                    f"set -g status-left '#{{?client_prefix,{PREFIX_MARK},[0]}} '\n")
        return ["tmux", "-L", session.socket_name, "-f", conf, "new-session",
                shlex.join(["/bin/sh", script])]
    return command


def stop_tmux(session):
    subprocess.run(["tmux", "-L", session.socket_name, "kill-server"], capture_output=True,
                   timeout=EVENT_TIMEOUT, check=False)


def screen_command(session, script):
    conf = os.path.join(session.folder, "screenrc")
    with open(conf, "w") as f:
        f.write("startup_message off\n")
    return ["screen", "-c", conf, "-S", session.socket_name, "/bin/sh", script]


def stop_screen(session):
    subprocess.run(["screen", "-S", session.socket_name, "-X", "quit"], capture_output=True,
                   env=session.screen_environment(), timeout=EVENT_TIMEOUT, check=False)


def ssh_command(session, script):
    server = session.options.ssh_server
    if not server:
        raise Failed(f"no SSH server: {session.options.ssh_failure}")
    remote = shlex.join(["env", "LANG=C.UTF-8", f"ZORBLE={session.options.zorble}",
                         f"FOLDER={session.folder}", "/bin/sh", script])
    return ["ssh", "-F", server.client_config, "-t", "zorble-test", remote]


# The terminals inside editors, each inside xterm, the terminal taking the editor's whole
# window but for its command line (vim, neovim) or its mode line and echo area (Emacs).
def vim_command(session, script):
    return ["vim", "-N", "-u", "NONE", "-i", "NONE", "-c", "set laststatus=0 noshowmode",
            "-c", f"terminal ++curwin /bin/sh {script}"]


def neovim_command(session, script):
    return ["nvim", "--clean", "-c", "set laststatus=0 noshowmode", "-c",
            f"terminal /bin/sh {script}", "-c", "startinsert"]


def emacs_command(session, script):
    # ansi-term runs a program without arguments: a script that runs the session's.
    start = os.path.join(session.folder, "emacs-start.sh")
    with open(start, "w") as f:
        f.write(f"#!/bin/sh\nexec /bin/sh {shlex.quote(script)}\n")
    os.chmod(start, 0o755)
    lisp = (f'(progn (menu-bar-mode -1) (setq inhibit-startup-screen t) '
            f'(ansi-term "{start}") (delete-other-windows))')
    return ["emacs", "-nw", "-Q", "--eval", lisp]


class Wrapper:
    def __init__(self, command, stop=None, status_rows=0):
        self.command, self.stop, self.status_rows = command, stop, status_rows


WRAPPERS = {
    "tmux": Wrapper(tmux_with("tmux-256color"), stop_tmux, status_rows=1),
    "tmux-screen": Wrapper(tmux_with("screen"), stop_tmux, status_rows=1),
    "screen": Wrapper(screen_command, stop_screen),
    "ssh": Wrapper(ssh_command),
    "vim": Wrapper(vim_command, status_rows=1),
    "neovim": Wrapper(neovim_command, status_rows=1),
    "emacs": Wrapper(emacs_command, status_rows=2),
}

# Setups: name, terminal program, what runs inside it (None: the script itself).
SETUPS = [(name, name, None) for name in TERMINALS] + [
    ("tmux", "xterm", "tmux"),  # TERM=tmux-256color
    ("tmux-screen", "xterm", "tmux-screen"),  # TERM=screen
    ("screen", "xterm", "screen"),
    ("ssh", "xterm", "ssh"),
    ("vim", "xterm", "vim"),  # vim's :terminal
    ("neovim", "xterm", "neovim"),  # neovim's :terminal
    ("emacs", "xterm", "emacs"),  # Emacs's ansi-term, TERM=eterm-color
]
# The editors that show the 256-colour palette's green as cyan take the calibration cells in
# the basic green.
EIGHT_COLOURS = {"vim", "emacs"}
# The terminals inside editors take keys only in their focused window.
FOCUSED_ONLY = {"vim", "neovim", "emacs", "eterm"}


# ---- keys ---------------------------------------------------------------------------------
# The keys of the line editor's key table that terminals send as sequences of their own,
# as each terminal sends them (as recorded from its key presses; the focused sessions check
# that these still hold). The keys as bytes reach the program through the relay. None: the
# terminal sends nothing for the key.
XTERM_KEYS = {
    "Home": "\x1b[H", "End": "\x1b[F", "Left": "\x1b[D", "Right": "\x1b[C",
    "ctrl+Left": "\x1b[1;5D", "ctrl+Right": "\x1b[1;5C", "ctrl+End": "\x1b[1;5F",
    "Insert": "\x1b[2~", "Delete": "\x1b[3~", "BackSpace": "\x7f", "Tab": "\t",
    "Escape": "\x1b", "Return": "\r",
}
KEY_BYTES = {
    "xterm": XTERM_KEYS,
    "urxvt": {**XTERM_KEYS, "Home": "\x1b[7~", "End": "\x1b[8~", "ctrl+Left": "\x1bOd",
              "ctrl+Right": "\x1bOc", "ctrl+End": "\x1b[8^"},
    "kitty": XTERM_KEYS,
    "alacritty": XTERM_KEYS,
    "sakura": XTERM_KEYS,
    "st": {**XTERM_KEYS, "End": "\x1b[4~", "Insert": "\x1b[4h", "Delete": "\x1b[P",
           "ctrl+End": "\x1b[J"},
    "mlterm": XTERM_KEYS,
    "gnome-terminal": XTERM_KEYS,
    "konsole": XTERM_KEYS,
    "qterminal": {**XTERM_KEYS, "BackSpace": "\x08"},
    "zutty": XTERM_KEYS,
    "pterm": {**XTERM_KEYS, "Home": "\x1b[1~", "End": "\x1b[4~", "ctrl+Left": "\x1bOD",
              "ctrl+Right": "\x1bOC", "ctrl+End": None},
}
# tmux and screen put xterm's cursor keys in application mode; what reaches the program is
# what they make of these.
XTERM_APPLICATION_KEYS = {**XTERM_KEYS, "Home": "\x1bOH", "End": "\x1bOF", "Left": "\x1bOD",
                          "Right": "\x1bOC"}
KEY_BYTES.update({name: XTERM_APPLICATION_KEYS for name in ("tmux", "tmux-screen", "screen")})
KEY_BYTES["ssh"] = XTERM_KEYS
KEY_BYTES.update(vim=XTERM_KEYS, emacs=XTERM_KEYS, eterm=KEY_BYTES["urxvt"])
# Keys whose bytes are the same control character everywhere.
CONTROL_KEYS = {
    "ctrl+u": "\x15", "ctrl+k": "\x0b", "ctrl+n": "\x0e", "ctrl+bracketright": "\x1d",
    "ctrl+backslash": "\x1c", "ctrl+b": "\x02", "ctrl+f": "\x06", "ctrl+e": "\x05",
    "ctrl+r": "\x12", "ctrl+j": "\x0a", "ctrl+c": "\x03",
}
# neovim puts xterm's cursor keys in application mode and sets its modifyOtherKeys: the
# control keys come as CSI 27 ; 5 ; code ~, which neovim passes on as their control bytes.
KEY_BYTES["neovim"] = {**XTERM_APPLICATION_KEYS, **{
    key: f"\x1b[27;5;{ord(byte) + 96 if ord(byte) < 27 else ord(byte) + 64}~"
    for key, byte in CONTROL_KEYS.items()}}
# Keys pressed twice inside a wrapper whose prefix they are: tmux's Ctrl+B reaches the
# program only when pressed twice. The second press waits until tmux shows that it has taken
# the first (its status line shows PREFIX_MARK): two presses within a millisecond are a
# paste to tmux, which then keeps waiting for the key after its prefix.
PREFIX_KEYS = {"tmux": {"ctrl+b"}, "tmux-screen": {"ctrl+b"}}
PREFIX_MARK = "[prefix]"

# kitty with its keyboard protocol's "disambiguate" flag pushed sends these instead.
KITTY_DISAMBIGUATED = {
    "Escape": "\x1b[27u", **{k: f"\x1b[{ord(k[-1])};5u" for k in ("ctrl+u", "ctrl+k", "ctrl+n",
                                                            "ctrl+b", "ctrl+f", "ctrl+e",
                                                            "ctrl+r", "ctrl+j", "ctrl+c")},
    "ctrl+bracketright": "\x1b[93;5u", "ctrl+backslash": "\x1b[92;5u",
}


def key_forms(setup, key):
    """The bytes the setup's terminal may send for the key; the first is the one injected.
    [None] where the terminal sends nothing for it."""
    table = KEY_BYTES[setup]
    first = table[key] if key in table else CONTROL_KEYS[key]
    times = 2 if key in PREFIX_KEYS.get(setup, ()) else 1
    forms = [first * times if first is not None else None]
    if setup == "kitty" and key in KITTY_DISAMBIGUATED:
        forms.append(KITTY_DISAMBIGUATED[key])
    return forms


# Editing groups: each starts from an empty line (Ctrl+U), types its text, then presses
# keys; after each step the entry (the text after the prompt, trailing blanks dropped) and
# the cursor's place in it (0: on the first character) must be as given.
KEY_GROUPS = [
    ("CP437 glyphs and Esc", "éö░☺α", [
        (None, "éö░☺α", 5), ("Escape", "", 0)]),
    ("cursor moves", "ab cd", [
        (None, "ab cd", 5), ("Home", "ab cd", 0), ("End", "ab cd", 5), ("Left", "ab cd", 4),
        ("Left", "ab cd", 3), ("Right", "ab cd", 4), ("ctrl+Left", "ab cd", 3),
        ("ctrl+Left", "ab cd", 0), ("ctrl+Right", "ab cd", 3)]),
    ("deleting", "abcd", [
        (None, "abcd", 4), ("BackSpace", "abc", 3), ("Left", "abc", 2), ("Delete", "ab", 2)]),
    ("erasing to the end", "abcd", [
        (None, "abcd", 4), ("Home", "abcd", 0), ("Right", "abcd", 1), ("ctrl+End", "a", 1)]),
    ("insert mode", "ab", [
        (None, "ab", 2), ("Home", "ab", 0), ("Insert", "ab", 0), ("X", "Xab", 1),
        ("Right", "Xab", 2), ("Y", "XaY", 3)]),
    ("Tab", "ab", [(None, "ab", 2), ("Tab", "ab", 8), ("ctrl+u", "", 0)]),
    ("the control characters of the table", "ab cd", [
        (None, "ab cd", 5), ("ctrl+k", "ab cd", 0), ("ctrl+n", "ab cd", 5),
        ("ctrl+bracketright", "ab cd", 4), ("ctrl+bracketright", "ab cd", 3),
        ("ctrl+backslash", "ab cd", 4), ("ctrl+b", "ab cd", 3), ("ctrl+j", "ab cd", 3),
        ("ctrl+b", "ab cd", 0), ("ctrl+f", "ab cd", 3), ("ctrl+e", "ab", 3),
        ("ctrl+r", "ab", 3), ("Y", "ab Y", 4)]),
]

MODES = ("focused", "unfocused")


class Failed(Exception):
    pass

# Checks that a terminal cannot pass, whatever the program sends: (session, check) -> why.
# Their failures are reported and do not fail the run. Never a fault of the program: those
# fail the run until they are mended.
KNOWN_FAULTS = {}


def known_fault(why, check, *setups):
    for setup in setups:
        for mode in MODES:
            KNOWN_FAULTS[(f"{setup} {mode}", check)] = why


known_fault("PuTTY's terminal takes no cursor shape (DECSCUSR): its cursor is the block of "
            "its settings, so no sequence gives it an underline",
            "overwrite cursor an underline", "pterm")
for setup, how in (("kitty", "kitty"), ("st", "st")):
    KNOWN_FAULTS[(f"{setup} unfocused", "overwrite cursor an underline")] = (
        f"{how} draws the cursor of a window without the focus as a hollow box, whatever "
        "shape was asked")
known_fault("PuTTY's terminal sends nothing at all for Ctrl+End, so the program never learns "
            "of the key", "keys: erasing to the end", "pterm")
known_fault("PuTTY's terminal sends ESC O D and ESC O C for Ctrl+Left and Ctrl+Right, the "
            "bytes an xterm sends for Left and Right in its cursor-key application mode, and "
            "it calls itself TERM=xterm and sets no variable of its own, so the program cannot "
            "tell the two apart; Ctrl+B and Ctrl+F give the word moves there",
            "keys: cursor moves", "pterm")


# ---- an SSH server of the test's own ------------------------------------------------------

class SshServer:
    """sshd on 127.0.0.1 at a free high port, with a host key and a user key made for the
    test, so that sessions reach the program through a real SSH connection."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        for key in ("host_key", "user_key"):
            path = os.path.join(folder, key)
            for old in (path, path + ".pub"):
                if os.path.exists(old):
                    os.remove(old)
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path],
                           check=True, timeout=EVENT_TIMEOUT)
        shutil.copy(os.path.join(folder, "user_key.pub"), os.path.join(folder, "authorized_keys"))
        if os.geteuid() == 0:
            # sshd run by root needs its privilege separation folder, which its service
            # makes at boot.
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.process = None
        for _ in range(5):  # another program may take the free port before sshd binds it
            self.port = free_port()
            if self.start():
                break
        else:
            raise Failed(f"sshd did not start: {self.log()}")
        with open(os.path.join(folder, "host_key.pub")) as f:
            host_key = f.read().split()
        with open(os.path.join(folder, "known_hosts"), "w") as f:
            f.write(f"[127.0.0.1]:{self.port} {host_key[0]} {host_key[1]}\n")
        self.client_config = os.path.join(folder, "ssh_config")
        with open(self.client_config, "w") as f:
            f.write(f"Host zorble-test\n  HostName 127.0.0.1\n  Port {self.port}\n"
                    f"  User {getpass.getuser()}\n"
                    f"  IdentityFile {os.path.join(folder, 'user_key')}\n"
                    f"  IdentitiesOnly yes\n  BatchMode yes\n  StrictHostKeyChecking yes\n"
                    f"  UserKnownHostsFile {os.path.join(folder, 'known_hosts')}\n"
                    f"  LogLevel ERROR\n")

    def start(self):
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\n"
                    f"HostKey {os.path.join(self.folder, 'host_key')}\n"
                    f"AuthorizedKeysFile {os.path.join(self.folder, 'authorized_keys')}\n"
                    f"PidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                    f"KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n")
        sshd = shutil.which("sshd", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if not sshd:
            raise Failed("sshd is not installed (openssh-server)")
        self.log_file = open(os.path.join(self.folder, "sshd.log"), "wb")
        self.process = subprocess.Popen([sshd, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                        stdout=self.log_file, stderr=self.log_file)
        deadline = time.monotonic() + EVENT_TIMEOUT
        while time.monotonic() < deadline:
            if "Server listening" in self.log():
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.02)  # polling interval of the wait, bounded by the deadline
        self.stop()
        return False

    def log(self):
        with open(os.path.join(self.folder, "sshd.log"), errors="replace") as f:
            return f.read()[-600:]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
        if self.process:
            self.process.wait()
            self.log_file.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# ---- X windows and screenshots ----------------------------------------------------------

class Image:
    def __init__(self, ppm):
        # P6 header: magic, width, height, maximum, each after white space.
        fields, at = [], 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            start = at
            while not ppm[at:at + 1].isspace():
                at += 1
            fields.append(ppm[start:at])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[at + 1:]
        self.ppm = ppm

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return self.data[at], self.data[at + 1], self.data[at + 2]

    def box(self, left, top, right, bottom):
        right, bottom = min(right, self.width), min(bottom, self.height)
        return [self.pixel(x, y) for y in range(max(top, 0), bottom)
                for x in range(max(left, 0), right)]


def is_bright(p):
    return max(p) >= 128


def is_ink(p):
    """Any glyph pixel on black, a light shade's grey dots included."""
    return max(p) >= 40


def is_red(p):
    return p[0] >= 140 and p[0] - p[1] >= 80 and p[0] - p[2] >= 80


def is_green(p):
    """The calibration cells' colour, 46 of the 256-colour palette (pure green) or the basic
    green (SGR 42)."""
    return p[1] >= 200 and p[0] < 60 and p[2] < 60


class Grid:
    """Cell positions in the window's pixels, from the two green calibration cells."""

    def __init__(self, image, far_row, far_column):
        xs, ys = [], []
        for y in range(image.height):
            row_at = y * image.width * 3
            for x in range(image.width):
                at = row_at + x * 3
                if is_green((image.data[at], image.data[at + 1], image.data[at + 2])):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            raise ValueError("no calibration cells seen")
        self.left, self.top = min(xs), min(ys)
        self.cell_width = (max(xs) + 1 - self.left) / far_column
        self.cell_height = (max(ys) + 1 - self.top) / far_row
        # A window painted in part (a loaded machine) may show one green cell only: then
        # the cells come out a pixel or less wide, and the picture is taken again.
        corners = [self.cell(image, 1, 1), self.cell(image, far_row, far_column)]
        if (self.cell_width < 4 or self.cell_height < 6
                or not all(any(is_green(p) for p in corner) for corner in corners)):
            raise ValueError("only part of the calibration cells seen")

    def cell(self, image, row, column, margin=0.0):
        """The cell's pixels; with a margin, only its inner part, so that a grid a pixel off
        never takes in a neighbour's edge."""
        left = self.left + (column - 1) * self.cell_width
        top = self.top + (row - 1) * self.cell_height
        x, y = margin * self.cell_width, margin * self.cell_height
        return image.box(round(left + x), round(top + y), round(left + self.cell_width - x),
                         round(top + self.cell_height - y))


# ---- one session ------------------------------------------------------------------------

SCRIPT = r"""
read -r _
printf '\033[0m\033[2J\033[H\033[GREENm \033[0m \033[40m \033[%d;%dH'
printf '\033[GREENm \033[0m\033[3;1Hready> '
env > "$FOLDER/environment"
read -r _
"$ZORBLE"
echo $? > "$FOLDER/status1"
HISTFILE=/dev/null PS1='$ ' exec bash --norc --noprofile -i
"""
FAR_CELL = (21, 41)  # the second calibration cell
BLACK_CELL = (1, 3)  # a cell of the palette's black (SGR 40)
# For the README's picture: the calibration, then a shell where the user starts the program.
PICTURE_SCRIPT = SCRIPT.split("env >")[0] + r"""read -r _
printf '\033[0m\033[2J\033[H'
PATH="$(dirname "$ZORBLE"):$PATH" HISTFILE=/dev/null PS1='$ ' exec bash --norc --noprofile -i
"""

SESSION_NUMBERS = iter(range(1, 1 << 30))
NUMBERS_LOCK = threading.Lock()


class Session:
    def __init__(self, options, setup, mode, columns=80, rows=25, name=None, script=SCRIPT):
        self.options = options
        self.setup, self.terminal, self.wrapper = next(s for s in SETUPS if s[0] == setup)
        self.mode = mode
        self.columns, self.rows = columns, rows
        self.name = name or f"{setup} {mode}"
        self.results = []  # (check, passed, detail)
        self.key_bytes = {}  # key: the bytes the terminal sent for it (focused sessions)
        self.folder = tempfile.mkdtemp(prefix=self.name.replace(" ", "-") + "-",
                                       dir=options.work)
        with NUMBERS_LOCK:
            self.socket_name = f"zorble-realterm-{os.getpid()}-{next(SESSION_NUMBERS)}"
        self.script = script
        self.display = self.window = self.grid = self.process = self.bus = None
        self.palette_black, self.direct_colour = None, False

    # -- results

    def check(self, name, passed, detail=""):
        self.results.append((name, bool(passed), detail))
        return passed

    # -- processes

    def screen_environment(self):
        folder = os.path.join(self.folder, "screens")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return {**os.environ, "SCREENDIR": folder}

    def environment(self, extra):
        markers = ("LC_", "TERM", "COLORTERM", "KITTY", "VTE", "WINDOWID", "TMUX", "STY",
                   "KONSOLE", "GNOME_TERMINAL", "DBUS_SESSION", "MLTERM", "ALACRITTY", "ZUTTY",
                   "XTERM_", "VIM", "NVIM", "INSIDE_EMACS", "EMACS", "ETERM", "MOSH")
        env = {k: v for k, v in self.screen_environment().items() if not k.startswith(markers)}
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        env.update(DISPLAY=self.display.name, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=home,
                   LANG="C.UTF-8", ZORBLE=self.options.zorble, FOLDER=self.folder,
                   NO_AT_BRIDGE="1")
        env.pop("XAUTHORITY", None)
        env.update(extra)
        return env

    def x(self, *command, timeout=EVENT_TIMEOUT):
        return subprocess.run(list(command), env={**os.environ, "DISPLAY": self.display.name},
                              capture_output=True, timeout=timeout, check=False).stdout

    def start_bus(self, env):
        """A D-Bus session of the terminal's own, ended by its process id at the stop:
        gnome-terminal needs one, and konsole and qterminal would start one of their own that
        outlives them."""
        out = subprocess.run(["dbus-launch", "--sh-syntax"], env=env, capture_output=True,
                             text=True, timeout=EVENT_TIMEOUT, check=True).stdout
        values = dict(line.rstrip(";").split("=", 1) for line in out.splitlines() if "=" in line)
        self.bus = int(values["DBUS_SESSION_BUS_PID"])
        env["DBUS_SESSION_BUS_ADDRESS"] = values["DBUS_SESSION_BUS_ADDRESS"].strip("'")

    def start(self):
        try:
            self.display = start_display(*SCREEN_SIZE)
        except XServerFailed as error:
            raise Failed(f"the X server did not start: {error}") from error
        self.x("xdotool", "mousemove", str(SCREEN_SIZE[0] - 1), str(SCREEN_SIZE[1] - 1))
        # The typed glyphs get keys of their own before the terminal reads the key map:
        # xdotool would otherwise map each one just before its press, and a terminal that
        # takes the press before the new map loses the glyph.
        self.x("xmodmap", *[arg for code, sym in TYPED_GLYPH_KEYS
                            for arg in ("-e", f"keycode {code} = {sym}")])
        script = os.path.join(self.folder, "session.sh")
        with open(script, "w") as f:
            green = "42" if self.setup in EIGHT_COLOURS else "48;5;46"
            f.write((self.script % FAR_CELL).replace("GREEN", green))
        terminal = TERMINALS[self.terminal]
        title = "zorble-" + self.name.replace(" ", "-")
        wrapper = WRAPPERS.get(self.wrapper)
        inside = wrapper.command(self, script) if wrapper else ["/bin/sh", script]
        status_rows = wrapper.status_rows if wrapper else 0
        command = terminal.make(self.columns, self.rows + status_rows, title,
                                [self.options.relay, self.folder, *inside])
        env = self.environment(terminal.env)
        if shutil.which("dbus-launch"):
            self.start_bus(env)
        with open(os.path.join(self.folder, "terminal.log"), "wb") as log:
            self.process = subprocess.Popen(command, env=env, stdout=log, stderr=log,
                                            start_new_session=True)

        def window_or_end():
            if self.process.poll() is not None:
                return "ended"
            found = (["--class", terminal.window_class] if terminal.window_class
                     else ["--name", title])
            return (self.x("xdotool", "search", "--onlyvisible", *found).split()
                    or [b""])[0].decode()

        self.window = self.wait(window_or_end, f"the window of {self.terminal}", WINDOW_TIMEOUT)
        if self.window == "ended":
            raise Failed(f"{self.terminal} ended before its window showed (exit "
                         f"{self.process.returncode}): {self.terminal_log()}")
        if terminal.resize:
            self.x("xdotool", "windowsize", "--sync", self.window, *map(str, terminal.resize))
        focus = self.window if self.mode == "focused" else self.root_window()
        self.x("xdotool", "windowfocus", "--sync", focus)
        self.inject("\r")  # the script draws the calibration cells now that the size is set

    def root_window(self):
        found = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True,
                               env={**os.environ, "DISPLAY": self.display.name},
                               timeout=EVENT_TIMEOUT, check=False)
        if "Window id:" not in found.stdout:
            raise Failed(f"no root window on {self.display.name}: {found.stderr.strip()}; "
                         f"the X server said: {self.display.said()}")
        return found.stdout.split("Window id:")[1].split()[0]

    def stop(self):
        if self.wrapper and WRAPPERS[self.wrapper].stop and self.display:
            WRAPPERS[self.wrapper].stop(self)
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        if self.bus:
            try:
                os.kill(self.bus, 9)
            except ProcessLookupError:
                pass
            self.bus = None
        if self.display:
            self.display.stop()
            self.display = None

    def terminal_log(self):
        try:
            with open(os.path.join(self.folder, "terminal.log"), errors="replace") as f:
                return f.read()[-600:]
        except OSError:
            return ""

    def program_environment(self):
        try:
            with open(os.path.join(self.folder, "environment"), errors="replace") as f:
                return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        except OSError:
            return {}

    # -- what the session shows

    def shot(self):
        """The window as it shows now; once the grid is known, only a picture that holds the
        calibration cells' rows and columns (a terminal may show its window at another size
        for a moment while it sets its own)."""
        def whole():
            ppm = self.x("import", "-window", self.window, "-depth", "8", "ppm:-")
            if not ppm.startswith(b"P6"):
                return None
            image = Image(ppm)
            grid = self.grid
            if grid and (image.width < grid.left + FAR_CELL[1] * grid.cell_width
                         or image.height < grid.top + FAR_CELL[0] * grid.cell_height):
                return None
            return image
        return self.wait(whole, "a picture of the whole window")

    def save_png(self, images, path):
        """The images one below the other, a grey gap between them."""
        files = []
        for number, image in enumerate(images):
            files.append(os.path.join(self.folder, f"picture{number}.ppm"))
            with open(files[-1], "wb") as f:
                f.write(image.ppm)
        subprocess.run(["convert", "-background", "#808080", *files, "-splice", "0x12",
                        "-append", "-chop", "0x12", "-strip", "png:" + path], check=True,
                       timeout=EVENT_TIMEOUT)

    def screen(self):
        try:
            with open(os.path.join(self.folder, "screen.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait(self, condition, what, timeout=EVENT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.02)  # polling interval of the wait, bounded by the deadline
        raise Failed(f"timed out waiting for {what}; screen: {self.describe()}")

    def wait_screen(self, condition, what, timeout=EVENT_TIMEOUT):
        def holds():
            screen = self.screen()
            return screen if screen and condition(screen) else None
        return self.wait(holds, what, timeout)

    def wait_file(self, name, timeout=EVENT_TIMEOUT):
        path = os.path.join(self.folder, name)

        def present():
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                return text if text.endswith("\n") else None
            return None
        return self.wait(present, f"the file {name}", timeout).strip()

    def describe(self):
        screen = self.screen()
        if not screen:
            return "(none)"
        rows = [f"{i + 1:2}|{t.rstrip()}" for i, t in enumerate(screen["text"]) if t.strip()]
        return f"cursor {screen['cursor']} visible {screen['cursor_visible']}\n" + "\n".join(rows)

    def wait_pixels(self, condition, timeout=8.0):
        """Screenshots until one shows the condition or the time is up; the last one and
        whether it showed it. The terminal paints some time after the relay has seen the
        bytes."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.shot()
            if condition(image):
                return image, True
            if time.monotonic() > deadline:
                return image, False

    def samples(self, seconds=SAMPLE_SECONDS, least=4):
        """Screenshots back to back for the given time: what a user sees over it."""
        images, end = [], time.monotonic() + seconds
        while time.monotonic() < end or len(images) < least:
            images.append(self.shot())
        return images

    # -- keys

    def inject(self, data):
        """Bytes to the program through the relay's FIFO, once the relay has made it (a
        terminal may show its window before it starts the relay)."""
        path = os.path.join(self.folder, "inject")
        self.wait(lambda: os.path.exists(path) and stat.S_ISFIFO(os.stat(path).st_mode),
                  "the relay's FIFO")
        fd = os.open(path, os.O_WRONLY)
        try:
            os.write(fd, data.encode("utf-8"))
        finally:
            os.close(fd)

    def keys_logged(self):
        try:
            with open(os.path.join(self.folder, "keys.log"), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def key_forms(self, key):
        return key_forms(self.setup, key)

    def press(self, key):
        """A key of the table: a key press in the focused window, else its bytes. False
        where the terminal sends nothing for the key."""
        if self.key_forms(key)[0] is None:
            return False
        if key in PREFIX_KEYS.get(self.setup, ()):
            self.press_once(key)
            self.wait_screen(lambda s: PREFIX_MARK in s["text"][-1], "tmux taking its prefix")
        self.press_once(key)
        return True

    def press_once(self, key):
        if self.mode == "focused":
            self.x("xdotool", "key", key)
        else:
            form = self.key_forms(key)[0]
            self.inject(form[:len(form) // 2] if key in PREFIX_KEYS.get(self.setup, ()) else form)

    def type(self, text):
        if self.mode == "focused":
            self.x("xdotool", "type", "--delay", "40", text)
        else:
            self.inject(text)


def entry_of(screen, row=1):
    text = screen["text"][row - 1]
    if not text.startswith(PROMPT):
        return None
    return text[len(PROMPT):].rstrip()


def waiting_for_keys(screen):
    return screen["cursor_visible"] and screen["text"][0].startswith(PROMPT)


def cell_shows(pixels, test, least):
    return sum(1 for p in pixels if test(p)) >= least


# ---- the steps of a session -------------------------------------------------------------

def calibrate(session):
    session.wait_screen(lambda s: s["text"][2].startswith("ready>"), "the calibration cells")

    def grid():
        try:
            return Grid(session.shot(), *FAR_CELL)
        except ValueError:
            return None
    session.grid = session.wait(grid, "the calibration cells in the window")
    screen = session.screen()
    status_rows = WRAPPERS[session.wrapper].status_rows if session.wrapper else 0
    session.rows, session.columns = screen["rows"] - status_rows, screen["columns"]
    cell = session.grid.cell(session.shot(), *BLACK_CELL)
    session.palette_black = cell[len(cell) // 2]
    colorterm = session.program_environment().get("COLORTERM", "")
    session.direct_colour = colorterm in ("truecolor", "24bit")


def differs(p, q):
    return max(abs(a - b) for a, b in zip(p, q)) > 64


def cursor_look(session, row, column, seconds=SAMPLE_SECONDS, least=4):
    """The cursor cell over the samples, against a blank cell on its row: whether it changes
    (blinks), how many pixels the cursor covers at most, their colour, how many of them are
    bright, and the part of the cell's height and width they span (0 to 1, from its top).
    The cell is taken with a border of a fifth of a cell, since some terminals draw the
    outline of an unfocused block just outside it; the cells beside it are blank here."""
    grid = session.grid
    left = grid.left + (column - 1.2) * grid.cell_width
    top = grid.top + (row - 1.2) * grid.cell_height
    box = (round(left), round(top), round(left + 1.4 * grid.cell_width),
           round(top + 1.4 * grid.cell_height))
    away = round(10 * grid.cell_width)  # the same place in a blank cell ten columns on
    cells, signatures = [], []
    for image in session.samples(seconds, least):
        cells.append([((x, y), image.pixel(x, y))
                      for y in range(max(box[1], 0), min(box[3], image.height))
                      for x in range(max(box[0], 0), min(box[2], image.width - away))
                      if differs(image.pixel(x, y), image.pixel(x + away, y))])
        signatures.append(len(cells[-1]))
    cell_left = grid.left + (column - 1) * grid.cell_width
    cell_top = grid.top + (row - 1) * grid.cell_height
    lit = cells[signatures.index(max(signatures))] or [((cell_left, cell_top), (0, 0, 0))]
    colour = tuple(sum(p[i] for _, p in lit) // len(lit) for i in range(3))
    area = grid.cell_width * grid.cell_height
    ys = [(y - cell_top) / grid.cell_height for (_, y), _ in lit]
    xs = [(x - cell_left) / grid.cell_width for (x, _), _ in lit]
    return {"blinks": max(signatures) - min(signatures) > area / 20,
            "lit": max(signatures), "colour": colour, "samples": signatures,
            "bright": sum(1 for _, p in lit if is_bright(p)),
            "top": min(ys), "height": max(ys) - min(ys) + 1 / grid.cell_height,
            "width": max(xs) - min(xs) + 1 / grid.cell_width}


def is_underline(look):
    """Lit pixels across the cell, all in its lower half."""
    return look["lit"] >= 6 and look["top"] >= 0.5 and look["width"] >= 0.6


def is_block(look):
    """Lit pixels over most of the cell's height and width (filled, or the outline an
    unfocused window shows)."""
    return look["lit"] >= 6 and look["height"] >= 0.6 and look["width"] >= 0.5


def wait_cursor_painted(session, shape, timeout=4.0):
    """Screenshots until the cursor at the entry shows the shape, or the time is up (the
    check that follows then fails, as it should): the terminal paints a new shape some time
    after the key."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if shape(cursor_look(session, 1, ENTRY_COLUMN, seconds=0, least=1)):
            return


def describe_look(look):
    return (f"lit pixels per sample {look['samples']}, {look['bright']} bright, colour "
            f"{look['colour']}, from {look['top']:.2f} of the cell's height over "
            f"{look['height']:.2f}, {look['width']:.2f} of its width")


def wait_ready_mark_painted(session):
    """The window shows the ready mark and nothing where the word was: the terminal has
    painted what the relay has seen."""
    def painted():
        image = session.shot()
        blank_cell = session.grid.cell(image, 3, 30)
        if not blank_cell:
            return False  # a picture taken before the window has its size yet
        blank = blank_cell[0]
        mark = session.grid.cell(image, 3, 1)
        word = session.grid.cell(image, 8, 38) + session.grid.cell(image, 1, 2)
        return (any(differs(p, blank) for p in mark)
                and not any(differs(p, blank) for p in word))
    session.wait(painted, "the ready mark in the window")


def start_program(session):
    session.inject("\r")
    return session.wait_screen(lambda s: waiting_for_keys(s) and entry_of(s) == "",
                               "the prompt and the cursor after it")


def black_wanted(session):
    """#000000 where the terminal takes direct colour, else the palette's own black."""
    return (0, 0, 0) if session.direct_colour else session.palette_black


def not_black(session, image, cells):
    black = black_wanted(session)
    seen = {}
    for r, c in cells:
        wrong = [p for p in session.grid.cell(image, r, c, margin=0.2)
                 if max(abs(a - b) for a, b in zip(p, black)) > BLACK_TOLERANCE]
        if wrong:
            seen[(r, c)] = wrong[len(wrong) // 2]
    return seen


def check_black(session, cells, name, timeout=8.0):
    image, _ = session.wait_pixels(lambda i: not not_black(session, i, cells), timeout)
    grey = not_black(session, image, cells)
    why = "direct colour" if session.direct_colour else "the palette's black"
    return session.check(name, not grey, f"wanted {black_wanted(session)} ({why}), seen "
                         + ", ".join(f"{cell}: {p}" for cell, p in grey.items()) if grey else "")


def check_prompt_screen(session):
    _, shown = session.wait_pixels(
        lambda i: cell_shows(session.grid.cell(i, 1, 1), is_bright, 4))
    session.check("prompt shown", shown, "no bright glyph at 1,1")
    rows, columns = min(session.rows, 25), min(session.columns, 80)
    check_black(session, [(2, 1), (5, 10), (12, 40), (rows, 1), (rows, columns), (1, columns),
                          (1, ENTRY_COLUMN + 1)], "black inside the model")
    check_cursor_modes(session)


def check_cursor_modes(session):
    """The overwrite underline, then the insert block after Ins, each bright on the black
    cell where the cursor stands; Ins again gives the underline back."""
    overwrite = cursor_look(session, 1, ENTRY_COLUMN)
    session.check("cursor seen on black", overwrite["bright"] >= 6, describe_look(overwrite))
    session.check("overwrite cursor an underline", is_underline(overwrite),
                  describe_look(overwrite))
    session.press("Insert")
    wait_cursor_painted(session, is_block)
    insert = cursor_look(session, 1, ENTRY_COLUMN)
    session.check("insert cursor seen on black", insert["bright"] >= 6, describe_look(insert))
    session.check("insert cursor a block", is_block(insert), describe_look(insert))
    session.press("Insert")
    wait_cursor_painted(session, is_underline)
    # A blinking cursor shape makes xterm's blinking text stop in any phase.
    session.check("cursor steady while the prompt waits",
                  not overwrite["blinks"] and not insert["blinks"],
                  f"overwrite {overwrite['samples']}, insert {insert['samples']}")


def press_keys(session):
    for group, text, steps in KEY_GROUPS:
        session.press("ctrl+u")
        session.wait_screen(lambda s: entry_of(s) == "" and s["cursor"][1] == ENTRY_COLUMN,
                            "an empty line")
        failed = ""
        for key, entry, place in steps:
            before = session.keys_logged()
            if key is None:
                session.type(text)
            elif len(key) == 1:
                session.type(key)
            elif not session.press(key):
                failed = f"{session.terminal} sends nothing for {key}"
                break
            try:
                session.wait_screen(lambda s, e=entry, p=place: entry_of(s) == e
                                    and s["cursor"] == [1, ENTRY_COLUMN + p], key or text,
                                    timeout=10)
            except Failed:
                screen = session.screen()
                failed = (f"after {key or text!r}: entry {entry_of(screen)!r} at column "
                          f"{screen['cursor'][1]}, wanted {entry!r} at {ENTRY_COLUMN + place}")
                break
            finally:
                if session.mode == "focused" and key and len(key) > 1:
                    sent = session.keys_logged()[len(before):].decode("latin-1")
                    session.key_bytes[key] = sent or None
        session.check(f"keys: {group}", not failed, failed)
    if session.mode == "focused":
        wrong = [f"{k} sent {v!r}, table {session.key_forms(k)}"
                 for k, v in session.key_bytes.items() if v not in session.key_forms(k)]
        session.check("key bytes as in the table", not wrong, "; ".join(wrong))


def glyphs_seen(session):
    session.press("ctrl+u")
    session.type("éö░☺α")
    session.wait_screen(lambda s: entry_of(s) == "éö░☺α", "the typed glyphs")
    def blank(image):
        return [c for c in range(5)
                if not cell_shows(session.grid.cell(image, 1, ENTRY_COLUMN + c), is_ink, 4)]
    image, _ = session.wait_pixels(lambda i: not blank(i))
    session.check("CP437 glyphs shown", not blank(image), f"blank cells at {blank(image)}")
    session.press("ctrl+u")


def enter_word(session):
    session.press("ctrl+u")
    session.type("HeLLo")
    session.wait_screen(lambda s: entry_of(s) == "HeLLo", "the word typed")
    session.press("Return")
    status = session.wait_file("status1")
    session.check("orderly end", status == "0", f"exit status {status}")


def word_place(screen):
    for row, text in enumerate(screen["text"], 1):
        column = text.find("OllEh")
        if column >= 0:
            return row, column + 1
    return None


def check_word(session):
    try:
        screen = session.wait_screen(word_place, "the written word", timeout=8)
    except Failed as failure:
        session.check("word in the cells", False, str(failure))
        return
    row, column = word_place(screen)
    session.check("word in the cells", True)
    colours = screen["foreground"][row - 1][column - 1:column + 4]
    session.check("word blinking red in the cells", colours == "BBBBB", f"colours {colours}")
    seen = [all(cell_shows(session.grid.cell(image, row, column + i), is_red, 3)
                for i in range(5)) for image in session.samples()]
    session.check("word seen after the end", any(seen), f"red in samples {seen}")


def check_after_end(session, before):
    screen = session.wait_screen(lambda s: s["text"][s["cursor"][0] - 1].rstrip().endswith("$"),
                                 "the shell's prompt")
    row = screen["cursor"][0]
    prompt_row = screen["text"][row - 1]
    session.check("shell prompt on a fresh row", prompt_row.rstrip() == "$"
                  and screen["cursor"][1] == 3, f"row {row}: {prompt_row.rstrip()!r}")
    # The same cell as before the run, on the terminal's own colours.
    session.inject("printf '\\033[0m\\033[2J\\033[3;1Hready> '; read -r _\r")
    session.wait_screen(lambda s: s["text"][2].startswith("ready>") and s["cursor"] == [3, 8]
                        and not s["text"][0].strip(), "the ready mark again")
    wait_ready_mark_painted(session)
    after = cursor_look(session, 3, 8)
    session.check("cursor blinks as before", after["blinks"] == before["blinks"],
                  f"before {before['samples']}, after {after['samples']}")
    same_look = (abs(after["lit"] - before["lit"]) <= max(4, before["lit"] // 5)
                 and all(abs(a - b) <= 48 for a, b in zip(after["colour"], before["colour"])))
    session.check("cursor shape and colour as before", same_look,
                  f"before {before['lit']} px {before['colour']}, "
                  f"after {after['lit']} px {after['colour']}")
    session.inject("\r")
    check_autowrap(session)


def check_autowrap(session):
    width = session.columns
    session.inject(f"printf '\\033[41m%{width + 20}s\\033[0m\\n'\r")
    screen = session.wait_screen(
        lambda s: any(b.startswith("b" * width) for b in s["background"]), "a long red line")
    row = next(i for i, b in enumerate(screen["background"], 1) if b.startswith("b" * width))
    session.wait_screen(lambda s: s["text"][s["cursor"][0] - 1].rstrip() == "$",
                        "the prompt after the long line")
    _, wrapped = session.wait_pixels(
        lambda i: cell_shows(session.grid.cell(i, row + 1, 10), is_red, 10))
    session.check("autowrap on after the end", wrapped
                  and screen["background"][row][:20] == "b" * 20, f"row {row + 1}")


def check_ctrl_c(session):
    session.inject('"$ZORBLE"; echo $? > "$FOLDER/status2"\r')
    session.wait_screen(lambda s: waiting_for_keys(s) and entry_of(s) == "", "the prompt again")
    session.type("hel")
    session.wait_screen(lambda s: entry_of(s) == "hel", "hel typed")
    session.press("ctrl+c")
    session.wait_screen(lambda s: s["text"][1].startswith(KEY_PROMPT), "the key prompt")
    status = press_until_file(session, "status2")
    screen = session.screen()
    session.check("Ctrl+C ends with the break",
                  entry_of(screen) == "hel*Break*" and status == "0",
                  f"status {status}, row 1 {screen['text'][0].rstrip()!r}")


def press_until_file(session, name):
    """The key prompt drops keys pressed during its pause: a key, then a short wait for the
    file the end writes, again until the whole wait for an event is spent."""
    for _ in range(round(EVENT_TIMEOUT)):
        session.inject("x")
        try:
            return session.wait_file(name, timeout=1.0)
        except Failed:
            pass
    raise Failed(f"no file {name} after a key pressed {round(EVENT_TIMEOUT)} times")


def full_session(session):
    calibrate(session)
    wait_ready_mark_painted(session)
    before = cursor_look(session, 3, 8)
    start_program(session)
    check_prompt_screen(session)
    glyphs_seen(session)
    press_keys(session)
    enter_word(session)
    check_word(session)
    check_after_end(session, before)
    check_ctrl_c(session)


def size_session(session, resize_to=None):
    """xterm at another size, or grown while the prompt waits: the screen outside the model."""
    calibrate(session)
    start_program(session)
    if resize_to:
        columns, rows = resize_to
        width = round(session.grid.left * 2 + columns * session.grid.cell_width)
        height = round(session.grid.top * 2 + rows * session.grid.cell_height)
        session.x("xdotool", "windowsize", "--sync", session.window, str(width), str(height))
        session.wait_screen(lambda s: s["rows"] == rows and s["columns"] == columns,
                            f"the terminal at {columns}x{rows}")
        session.columns, session.rows = columns, rows
        session.wait_screen(waiting_for_keys, "the prompt after the resize")
    check_prompt_screen(session)
    if session.columns > 80 or session.rows > 25:
        outside = [(1, 81), (5, session.columns), (26, 1), (session.rows, session.columns)]
        outside = [(r, c) for r, c in outside if r <= session.rows and c <= session.columns]
        check_black(session, outside, "black outside the model", timeout=4.0)
    enter_word(session)
    check_word(session)
    check_after_end_prompt(session)


def check_after_end_prompt(session):
    screen = session.wait_screen(lambda s: s["text"][s["cursor"][0] - 1].rstrip().endswith("$"),
                                 "the shell's prompt")
    row = screen["cursor"][0]
    text = screen["text"][row - 1].rstrip()
    session.check("shell prompt on a fresh row", text == "$", f"row {row}: {text!r}")


def run_session(options, plan):
    setup, mode, columns, rows, resize_to, name = plan
    session = Session(options, setup, mode, columns, rows, name)
    started = time.monotonic()
    try:
        session.start()
        if name:
            size_session(session, resize_to)
        else:
            full_session(session)
    except Exception as error:  # whatever went wrong, reported as this session's failure
        exit_code = session.process.poll() if session.process else None
        where = "" if isinstance(error, Failed) else traceback.format_exc(limit=-2)
        session.check("session ran to its end", False,
                      f"{error}; terminal exit {exit_code}: {session.terminal_log()}{where}")
    finally:
        session.stop()
    session.seconds = time.monotonic() - started
    if not options.keep and all(passed for _, passed, _ in session.results):
        shutil.rmtree(session.folder, ignore_errors=True)
    return session


SESSIONS = [(setup, mode, 80, 25, None, None) for setup, _, _ in SETUPS for mode in MODES
            if mode == "focused" or setup not in FOCUSED_ONLY] + [
    ("xterm", "unfocused", 80, 24, None, "xterm 80x24"),
    ("xterm", "unfocused", 100, 30, None, "xterm 100x30"),
    ("xterm", "unfocused", 80, 25, (100, 30), "xterm resized"),
]


def take_picture(options, path):
    """A whole session in xterm, as two moments of one window: the shell with the command
    typed, then after the word: the written word and the shell's prompt on its fresh row."""
    session = Session(options, "xterm", "focused", name="xterm picture", script=PICTURE_SCRIPT)
    try:
        session.start()
        calibrate(session)
        session.inject("\r")
        session.wait_screen(lambda s: s["text"][0].rstrip() == "$", "the shell's prompt")
        session.type("zorble")
        session.wait_screen(lambda s: s["text"][0].rstrip() == "$ zorble", "the command typed")
        command, shown = session.wait_pixels(lambda i: all(
            cell_shows(session.grid.cell(i, 1, column), is_ink, 4) for column in (1, 3, 8)))
        if not shown:
            raise Failed("the command line never showed")
        session.press("Return")
        session.wait_screen(lambda s: waiting_for_keys(s) and entry_of(s) == "", "the prompt")
        session.type("HeLLo")
        session.wait_screen(lambda s: entry_of(s) == "HeLLo", "the word typed")
        session.press("Return")
        screen = session.wait_screen(
            lambda s: word_place(s) and s["text"][s["cursor"][0] - 1].rstrip() == "$",
            "the written word and the shell's prompt after it")
        row, column = word_place(screen)
        prompt_row = screen["cursor"][0]
        end, shown = session.wait_pixels(lambda i: all(
            cell_shows(session.grid.cell(i, row, column + n), is_red, 3) for n in range(5))
            and cell_shows(session.grid.cell(i, prompt_row, 1), is_ink, 4))
        if not shown:
            raise Failed("the word never showed red with the shell's prompt after it")
        session.save_png([command, end], path)
    finally:
        session.stop()
        if not options.keep:
            shutil.rmtree(session.folder, ignore_errors=True)


def report(sessions):
    failures = 0
    for session in sessions:
        for check, passed, detail in session.results:
            fault = KNOWN_FAULTS.get((session.name, check))
            if passed:
                mark = "ok" if not fault else "ok (listed as a known fault: remove the entry)"
            elif fault:
                mark = f"KNOWN FAULT ({fault})"
            else:
                mark = "FAILED"
                failures += 1
            line = f"{session.name:24} {check:38} {mark}"
            if not passed and detail:
                line += f"\n{'':26}{detail}"
            print(line)
        print(f"{session.name:24} {'(seconds)':38} {session.seconds:.1f}")
    print("summary:")
    for session in sessions:
        failed = [check for check, passed, _ in session.results if not passed
                  and (session.name, check) not in KNOWN_FAULTS]
        known = [check for check, passed, _ in session.results if not passed
                 and (session.name, check) in KNOWN_FAULTS]
        print(f"  {session.name:24} {len(session.results) - len(failed) - len(known)} passed"
              + (f"; failing: {', '.join(failed)}" if failed else "")
              + (f"; cannot: {', '.join(known)}" if known else ""))
    for session in sessions:
        if session.key_bytes:
            print(f"key bytes {session.name}: " + ", ".join(
                f"{k} {v!r}" for k, v in session.key_bytes.items()))
    return failures


def default_jobs():
    """Sessions side by side: each mostly waits on its terminal's painting and on screenshots,
    so four per core this process may use (eight ran on two cores as well as on fifteen), and
    never more than eight."""
    return min(8, 4 * len(os.sched_getaffinity(0)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zorble", required=True)
    parser.add_argument("--relay", required=True)
    parser.add_argument("--work", required=True, help="folder for the sessions' files")
    parser.add_argument("--only", default=os.environ.get("ZORBLE_REALTERM_SESSIONS"),
                        help="names of sessions to run, comma-separated prefixes "
                             "(default: ZORBLE_REALTERM_SESSIONS, else all)")
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("ZORBLE_REALTERM_JOBS") or default_jobs()))
    parser.add_argument("--keep", action="store_true", help="keep the sessions' files")
    parser.add_argument("--picture", help="only save a picture of a session in xterm here")
    parser.add_argument("--list", action="store_true", help="only list the sessions' names")
    options = parser.parse_args()
    if not shutil.which("Xvfb"):
        print("skipped: no X server (Xvfb is not installed)", file=sys.stderr)
        return 77
    options.zorble, options.relay = os.path.abspath(options.zorble), os.path.abspath(options.relay)
    os.makedirs(options.work, exist_ok=True)
    options.work = os.path.abspath(options.work)
    if options.picture:
        take_picture(options, options.picture)
        return 0
    plans = [s for s in SESSIONS if not options.only or any(
        (s[5] or f"{s[0]} {s[1]}").startswith(p.strip()) for p in options.only.split(","))]
    if options.list or not plans:
        print("\n".join(s[5] or f"{s[0]} {s[1]}" for s in SESSIONS))
        return 0 if options.list else 1
    started = time.monotonic()
    options.ssh_server, options.ssh_failure = None, ""
    if any(next(w for n, _, w in SETUPS if n == plan[0]) == "ssh" for plan in plans):
        try:
            options.ssh_server = SshServer(os.path.join(options.work, "sshd"))
        except (Failed, OSError, subprocess.SubprocessError) as error:
            options.ssh_failure = str(error)
    try:
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            sessions = list(pool.map(lambda plan: run_session(options, plan), plans))
    finally:
        if options.ssh_server:
            options.ssh_server.stop()
    failures = report(sessions)
    print(f"{len(sessions)} sessions in {time.monotonic() - started:.0f} s with "
          f"{options.jobs} side by side, {failures} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
