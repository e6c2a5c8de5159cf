#!/usr/bin/env python3
"""The window under a real X server (Xvfb), keys as xdotool presses, checked at what comes out.

Two layers. The window's keyboard alone (window_keyview, a window that writes every PC key
it makes): every key of the PC key table plain and with Shift, Ctrl and Alt, sent as raw key
codes (an X key code is the Linux key code + 8, so each press is the exact physical key),
the right-hand modifiers, the keypad with and without Num Lock, Ctrl+Break, Alt with keypad
digits, Caps Lock as the desktop has it, the typematic repeat, a German layout (setxkbmap de:
ü, AltGr+Q, the dead circumflex), a paste by the middle button and the close button. Then the
program itself in its window (--zorble): the line editor's keys with standard output
redirected to a file, which gets the prompt and the line (so the file says what the keys
did), Ctrl+Break, the German layout, a paste, the close button, and pictures of the word
blinking over time (import -window).

Every failing check fails the run. The run is skipped (exit status 77) only where Xvfb or
xdotool is not installed; an X server that does not start is a failure.
"""
import argparse
import ctypes
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realterm"))
from xdisplay import XServerFailed, start_display  # noqa: E402

PROMPT = b"What is the word you would like written backwards? "
LINE_TIMEOUT = 10.0
END_TIMEOUT = 20.0
BLINK_SECONDS = 1.5  # three blink periods of 0.457 s

# ---- Linux key codes (linux/input-event-codes.h); X's key code is the code + 8 -----------
ESC, BACKSPACE, TAB, ENTER, LCTRL, LSHIFT, RSHIFT, LALT, SPACE, CAPS = 1, 14, 15, 28, 29, 42, \
    54, 56, 57, 58
NUMLOCK, SCROLLLOCK, KP_STAR, KP_MINUS, KP_PLUS, KP_DOT = 69, 70, 55, 74, 78, 83
KEY_102ND, F11, F12, KP_ENTER, RCTRL, KP_SLASH, SYSRQ, RALT = 86, 87, 88, 96, 97, 98, 99, 100
HOME, UP, PGUP, LEFT, RIGHT, END, DOWN, PGDN, INSERT, DELETE = range(102, 112)
PAUSE, LMETA, COMPOSE = 119, 125, 127
DIGIT_ROW = "1234567890-="  # codes 2..13
LETTER_CODES = {**{k: 16 + i for i, k in enumerate("qwertyuiop[]")},
                **{k: 30 + i for i, k in enumerate("asdfghjkl;'`")},
                "\\": 43, **{k: 44 + i for i, k in enumerate("zxcvbnm,./")}}
CODES = {**{k: 2 + i for i, k in enumerate(DIGIT_ROW)}, **LETTER_CODES}
SHIFTED = dict(zip("`1234567890-=[]\\;',./", "~!@#$%^&*()_+{}|:\"<>?"))
KEYPAD = {71: ("7", 0x47), 72: ("8", 0x48), 73: ("9", 0x49), 75: ("4", 0x4B), 76: ("5", 0x4C),
          77: ("6", 0x4D), 79: ("1", 0x4F), 80: ("2", 0x50), 81: ("3", 0x51), 82: ("0", 0x52),
          83: (".", 0x53)}


def x(code):
    """The X key code for xdotool; Esc by its name, since xdotool takes a one-digit number
    (Esc's key code is 9) for the digit's key."""
    return "Escape" if code == ESC else str(code + 8)


def ch(c):
    return (c if isinstance(c, int) else ord(c), 0)


def ext(scan):
    return (0, scan)


# ---- The PC's key words, as the BIOS gives them -------------------------------------------
F_SCANS = {"": [*range(0x3B, 0x45), 0x85, 0x86], "shift": [*range(0x54, 0x5E), 0x87, 0x88],
           "ctrl": [*range(0x5E, 0x68), 0x89, 0x8A], "alt": [*range(0x68, 0x72), 0x8B, 0x8C]}
F_CODES = [*range(59, 69), F11, F12]
EDITING = {HOME: (0x47, 0x77, 0x97), UP: (0x48, 0x8D, 0x98), PGUP: (0x49, 0x84, 0x99),
           LEFT: (0x4B, 0x73, 0x9B), RIGHT: (0x4D, 0x74, 0x9D), END: (0x4F, 0x75, 0x9F),
           DOWN: (0x50, 0x91, 0xA0), PGDN: (0x51, 0x76, 0xA1), INSERT: (0x52, 0x92, 0xA2),
           DELETE: (0x53, 0x93, 0xA3)}
CTRL_CHARACTERS = {"[": 27, "\\": 28, "]": 29, "6": 30, "-": 31}
MODIFIER_CODES = {"": [], "shift": [LSHIFT], "ctrl": [LCTRL], "alt": [LALT]}


def key_table():
    """(what, modifier, key code, PC keys) for every key of the table with each modifier."""
    rows = []

    def add(name, code, words):
        for mod, keys in words.items():
            rows.append((f"{mod + '+' if mod else ''}{name}", mod, code, keys))

    for i, key in enumerate(DIGIT_ROW):
        ctrl = [ext(3)] if key == "2" else [ch(CTRL_CHARACTERS[key])] if key in \
            CTRL_CHARACTERS else []
        add(key, CODES[key], {"": [ch(key)], "shift": [ch(SHIFTED[key])], "ctrl": ctrl,
                              "alt": [ext(0x78 + i)]})
    for key, code in LETTER_CODES.items():
        if key.isalpha():
            add(key, code, {"": [ch(key)], "shift": [ch(key.upper())],
                            "ctrl": [ch(ord(key) - 96)], "alt": [ext(code)]})
        else:
            ctrl = [ch(CTRL_CHARACTERS[key])] if key in CTRL_CHARACTERS else []
            add(key, code, {"": [ch(key)], "shift": [ch(SHIFTED[key])], "ctrl": ctrl,
                            "alt": [ext(code)]})
    add("Space", SPACE, {m: [ch(" ")] for m in MODIFIER_CODES})
    add("Esc", ESC, {"": [ch(27)], "shift": [ch(27)], "ctrl": [ch(27)], "alt": [ext(0x01)]})
    add("Backspace", BACKSPACE, {"": [ch(8)], "shift": [ch(8)], "ctrl": [ch(127)],
                                 "alt": [ext(0x0E)]})
    add("Tab", TAB, {"": [ch(9)], "shift": [ext(0x0F)], "ctrl": [ext(0x94)], "alt": [ext(0xA5)]})
    for name, code in (("Enter", ENTER), ("keypad Enter", KP_ENTER)):
        add(name, code, {"": [ch(13)], "shift": [ch(13)], "ctrl": [ch(10)]})  # Alt: the window's
    for n, code in enumerate(F_CODES):
        add(f"F{n + 1}", code, {m: [ext(F_SCANS[m][n])] for m in MODIFIER_CODES})
    for code, (plain, ctrl, alt) in EDITING.items():
        add(f"key {code}", code, {"": [ext(plain)], "shift": [ext(plain)], "ctrl": [ext(ctrl)],
                                  "alt": [ext(alt)]})
    add("Pause", PAUSE, {"": [], "shift": [], "ctrl": [(0, 0)], "alt": []})
    add("PrtSc", SYSRQ, {"": [], "shift": [], "ctrl": [ext(0x72)], "alt": []})
    add("the 102nd key", KEY_102ND, {"": [ch("<")], "shift": [ch(">")], "ctrl": [], "alt": []})
    for name, code, c in (("keypad *", KP_STAR, "*"), ("keypad -", KP_MINUS, "-"),
                          ("keypad +", KP_PLUS, "+"), ("keypad /", KP_SLASH, "/")):
        add(name, code, {"": [ch(c)], "shift": [], "ctrl": []})
    for code, (digit, scan) in KEYPAD.items():  # Num Lock off
        ctrl = {0x47: 0x77, 0x48: 0x8D, 0x49: 0x84, 0x4B: 0x73, 0x4C: 0x8F, 0x4D: 0x74,
                0x4F: 0x75, 0x50: 0x91, 0x51: 0x76, 0x52: 0x92, 0x53: 0x93}[scan]
        alt = [ext(0xA3)] if digit == "." else [ch(int(digit))] if digit != "0" else []
        add(f"keypad {digit}", code, {"": [ext(scan)], "shift": [ch(digit)], "ctrl": [ext(ctrl)],
                                      "alt": alt})
    add("Menu", COMPOSE, {"": []})
    add("the left Windows key", LMETA, {"": []})
    return rows


# ---- X helpers -----------------------------------------------------------------------------

class X:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display.name)
        self.env.pop("WAYLAND_DISPLAY", None)

    def run(self, *args, check=True):
        return subprocess.run(list(args), env=self.env, check=check, capture_output=True,
                              text=True, timeout=60)

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def window_of(self, pid, timeout=LINE_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
            ids = found.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.05)  # polls the X server for the window, which comes when it comes
        return None

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def keys(self, *codes):
        """Presses and lets go of each raw key code in turn."""
        if codes:
            self.xdotool("key", "--delay", "15", *[x(c) for c in codes])

    def with_held(self, held, codes):
        args = []
        for h in held:
            args += ["keydown", x(h)]
        args += ["key", "--delay", "15", *[x(c) for c in codes]]
        for h in reversed(held):
            args += ["keyup", x(h)]
        self.xdotool(*args)

    def picture(self, window):
        """The window's pixels as (width, height, bytes of RGB)."""
        shot = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=60, check=True).stdout
        return parse_ppm(shot)

    def close_button(self, window):
        """What a window manager sends when the window's close button is pressed: the
        WM_DELETE_WINDOW client message (Xvfb has no window manager to draw the button)."""
        send_delete_window(self.env["DISPLAY"], int(window, 0))


def parse_ppm(data):
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open {display_name}")
    event = XEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


class Lines:
    """A child's standard output read line by line, with a deadline for each line."""

    def __init__(self, stream):
        self.stream, self.buffer = stream, b""

    def next(self, timeout=LINE_TIMEOUT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.stream], [], [], left)[0]:
                return None
            piece = os.read(self.stream.fileno(), 4096)
            if not piece:
                return None
            self.buffer += piece
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def until(self, wanted, timeout=LINE_TIMEOUT):
        """The lines before `wanted`; None when it does not come."""
        seen = []
        while True:
            line = self.next(timeout)
            if line is None:
                return None
            if line == wanted:
                return seen
            seen.append(line)


class Checks:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            return True
        self.failed += 1
        print(f"FAIL: {name}" + (f"\n    {detail}" if detail else ""), flush=True)
        return False


def hexed(keys):
    return " ".join(f"{c:02x}/{s:02x}" for c, s in keys) or "nothing"


# ---- The window's keyboard alone ------------------------------------------------------------

class KeyView:
    def __init__(self, x_server, program, checks):
        self.x, self.checks = x_server, checks
        self.process = subprocess.Popen([program], env=x_server.env, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
        self.lines = Lines(self.process.stdout)
        self.window = x_server.window_of(self.process.pid)
        if self.window is None:
            raise RuntimeError("window_keyview: no window")
        x_server.focus(self.window)
        if self.lines.until("ready") is None:
            raise RuntimeError("window_keyview: the window never had the focus")

    def mark(self):
        self.x.xdotool("mousemove", "--window", self.window, "5", "5", "click", "1")
        return self.lines.until("mark")

    def expect(self, what, send, keys):
        """Sends keys (a routine of the X helper), then the mark; the PC keys before it are
        what the keys gave."""
        send()
        lines = self.mark()
        got = None if lines is None else [tuple(int(v, 16) for v in line.split()) for line in
                                          lines if line not in ("ready", "fullscreen")]
        detail = f"got {'no mark' if got is None else hexed(got)}, expected {hexed(keys)}"
        self.checks.check(f"keys: {what}", got == keys, detail)
        return lines

    def table(self):
        for what, mod, code, keys in key_table():
            self.expect(what, lambda: self.x.with_held(MODIFIER_CODES[mod], [code]), keys)

    def others(self):
        e = self.expect
        e("Alt with the keypad's digits: 1 2 9, Alt let go",
          lambda: self.x.with_held([LALT], [79, 80, 73]), [ch(129)])
        e("Alt with the keypad: 3 0 0 wraps to 44",
          lambda: self.x.with_held([LALT], [81, 82, 82]), [ch(44)])
        e("the right Ctrl with Left", lambda: self.x.with_held([RCTRL], [LEFT]), [ext(0x73)])
        e("the right Shift with a", lambda: self.x.with_held([RSHIFT], [CODES["a"]]), [ch("A")])
        e("the right Alt with a (right Alt is Alt in the US layout)",
          lambda: self.x.with_held([RALT], [CODES["a"]]), [ext(0x1E)])
        e("the right Alt with F1", lambda: self.x.with_held([RALT], [59]), [ext(0x68)])
        e("the right Ctrl with Pause is Ctrl+Break", lambda: self.x.with_held([RCTRL], [PAUSE]),
          [(0, 0)])
        lines = e("Alt+Enter is the window's own key", lambda: self.x.with_held([LALT], [ENTER]),
                  [])
        self.checks.check("Alt+Enter asks for full screen", lines is not None and
                          "fullscreen" in lines, str(lines))
        e("Num Lock on: the keypad's digits", lambda: self.x.keys(NUMLOCK, 71, 76, 82, KP_DOT),
          [ch("7"), ch("5"), ch("0"), ch(".")])
        e("Num Lock on: Shift with the keypad gives its editing key",
          lambda: self.x.with_held([LSHIFT], [71]), [ext(0x47)])
        e("Num Lock off again", lambda: self.x.keys(NUMLOCK, 71), [ext(0x47)])
        e("Caps Lock as the desktop has it",
          lambda: (self.x.keys(CAPS, CODES["a"]), self.x.with_held([LSHIFT], [CODES["b"]]),
                   self.x.keys(CAPS, CODES["c"])), [ch("A"), ch("b"), ch("c")])
        e("Scroll Lock gives nothing", lambda: self.x.keys(SCROLLLOCK, SCROLLLOCK), [])

    def repeat(self):
        """A held key repeats at the PC's rate (500 ms, then 10.9 a second), not the X
        server's (660 ms, then 25 a second): waits for the repeats, then lets go."""
        start = time.monotonic()
        self.x.xdotool("keydown", x(CODES["r"]))
        times, wanted = [], 8
        while len(times) < wanted:
            line = self.lines.next()
            if line is None:
                break
            if line == "72 00":
                times.append(time.monotonic())
        self.x.xdotool("keyup", x(CODES["r"]))
        self.mark()
        ok = len(times) == wanted
        self.checks.check("repeat: a held key repeats", ok, f"{len(times)} keys")
        if not ok:
            return
        first = times[1] - start
        gaps = sorted(b - a for a, b in zip(times[1:], times[2:]))
        median = gaps[len(gaps) // 2]
        print(f"repeat: first after {first * 1000:.0f} ms, then every {median * 1000:.0f} ms "
              f"(median of {len(gaps)})", flush=True)
        self.checks.check("repeat: the PC's delay before the first repeat", first >= 0.45,
                          f"{first * 1000:.0f} ms")
        self.checks.check("repeat: the PC's rate, not the desktop's", median >= 0.07,
                          f"median {median * 1000:.0f} ms")

    def german(self):
        self.x.run("setxkbmap", "de")
        e = self.expect
        e("German: ü", lambda: self.x.keys(CODES["["]), [ch(0x81)])
        e("German: Shift+ü", lambda: self.x.with_held([LSHIFT], [CODES["["]]), [ch(0x9A)])
        e("German: ß", lambda: self.x.keys(CODES["-"]), [ch(0xE1)])
        e("German: AltGr+Q is @", lambda: self.x.with_held([RALT], [CODES["q"]]), [ch("@")])
        e("German: dead ^ then e is ê", lambda: self.x.keys(CODES["`"], CODES["e"]), [ch(0x88)])
        e("German: the 102nd key is <", lambda: self.x.keys(KEY_102ND), [ch("<")])
        e("German: z where the US layout has y", lambda: self.x.keys(CODES["y"]), [ch("z")])
        e("German: Ctrl+Z by the layout", lambda: self.x.with_held([LCTRL], [CODES["y"]]),
          [ch(26)])
        e("German: Alt+Z by the key's place, as the PC's Alt",
          lambda: self.x.with_held([LALT], [CODES["y"]]), [ext(0x15)])
        self.x.run("setxkbmap", "us")

    def paste(self):
        text = "ab\ncü"
        owner = own_primary(self.x, text)
        self.expect("paste by the middle button",
                    lambda: self.x.xdotool("mousemove", "--window", self.window, "5", "5",
                                           "click", "2"),
                    [ch("a"), ch("b"), ch(13), ch("c"), ch(0x81)])
        end_process(owner)

    def close(self):
        self.x.close_button(self.window)
        try:
            status = self.process.wait(timeout=END_TIMEOUT)
        except subprocess.TimeoutExpired:
            status = None
            end_process(self.process)
        self.checks.check("the close button ends the key view", status == 0, f"status {status}")


def own_primary(x_server, text):
    """xclip holding the primary selection (as a mouse selection in another program would),
    once it answers for it: xclip -o reads it back."""
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "primary", "-i"],
                             env=x_server.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    deadline = time.monotonic() + LINE_TIMEOUT
    while time.monotonic() < deadline:
        if x_server.run("xclip", "-o", "-selection", "primary", check=False).stdout == text:
            break
        time.sleep(0.05)  # polls until xclip answers
    return owner


def end_process(process):
    if process.poll() is None:
        process.kill()
    process.wait()


# ---- The program in its window ----------------------------------------------------------------

def swap_case(codes):
    return bytes(c ^ 0x20 if 0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A else c for c in codes)


class Program:
    """zorble in its window; standard output to a file (the printed items go there and the
    line is echoed in the window) or to nothing."""

    def __init__(self, x_server, command, work, name, to_file=True):
        self.x, self.name = x_server, name
        self.output = os.path.join(work, f"{name}.out")
        out = open(self.output, "wb") if to_file else subprocess.DEVNULL
        self.process = subprocess.Popen(command, env=x_server.env, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=subprocess.PIPE)
        if to_file:
            out.close()
        self.window = x_server.window_of(self.process.pid)
        if self.window is not None:
            x_server.focus(self.window)

    def written(self):
        with open(self.output, "rb") as f:
            return f.read()

    def wait_written(self, predicate, timeout=LINE_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self.written()):
                return True
            time.sleep(0.02)  # polls the file the program writes
        return False

    def wait_end(self, timeout=END_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            end_process(self.process)
            return None

    def error(self):
        return self.process.stderr.read().decode(errors="replace").strip()


def word_bytes(line):
    return swap_case(reversed(line))


class ProgramSessions:
    def __init__(self, x_server, command, work, checks):
        self.x, self.command, self.work, self.checks = x_server, command, work, checks

    def start(self, name, to_file=True):
        program = Program(self.x, self.command, self.work, name, to_file)
        if program.window is None:
            self.checks.check(f"{name}: the window opens", False,
                              f"status {program.process.poll()}: {program.error()}")
            end_process(program.process)
            return None
        if to_file and not program.wait_written(lambda b: b.startswith(PROMPT)):
            self.checks.check(f"{name}: the prompt in the file", False, repr(program.written()))
            end_process(program.process)
            return None
        return program

    def typed_line(self, name, send, line, enter=ENTER):
        """Sends the keys, then Enter: the file gets the prompt and exactly the line, and the
        word backwards after it; a key then closes the window and the status is 0."""
        program = self.start(name)
        if program is None:
            return
        send()
        self.x.keys(enter)
        ok = program.wait_written(lambda b: word_bytes(line).strip() in b[len(PROMPT):]
                                  if line.strip() else b"\r\n" in b)
        written = program.written()
        self.checks.check(f"{name}: the line", written.startswith(PROMPT + line + b"\r\n"),
                          f"{written[len(PROMPT):]!r}, expected {line!r}")
        self.checks.check(f"{name}: the word", ok and written.endswith(word_bytes(line).strip()),
                          repr(written))
        self.x.keys(SPACE)  # the window stays with the final screen until a key
        status = program.wait_end()
        self.checks.check(f"{name}: the status after a key", status == 0, f"status {status}")

    def editing(self):
        k, h = self.x.keys, self.x.with_held
        c = CODES
        self.typed_line("letters, digits and Shift",
                        lambda: (k(c["a"], c["b"], c["1"]), h([LSHIFT], [c["c"], c["2"]])),
                        b"ab1C@")
        self.typed_line("Caps Lock", lambda: (k(CAPS, c["d"]), h([LSHIFT], [c["e"]]),
                                              k(CAPS, c["f"])), b"Def")
        self.typed_line("Left, Home, End (overwriting)",
                        lambda: k(c["a"], c["b"], c["c"], LEFT, LEFT, c["x"], HOME, c["y"], END,
                                  c["z"]), b"yxcz")
        self.typed_line("Ctrl+Left, Ctrl+Right, Ctrl+End",
                        lambda: (k(c["a"], c["b"], SPACE, c["c"], c["d"], SPACE, c["e"]),
                                 h([LCTRL], [LEFT, LEFT, RIGHT]), k(c["x"]),
                                 h([LCTRL], [LEFT]), h([LCTRL], [END])), b"ab cd ")
        self.typed_line("Backspace and Del", lambda: k(c["a"], c["b"], c["c"], BACKSPACE, HOME,
                                                       DELETE), b"b")
        self.typed_line("Ins inserts, Tab in insert mode",
                        lambda: k(c["a"], c["b"], HOME, INSERT, c["z"], TAB),
                        b"z" + b" " * 7 + b"ab")
        self.typed_line("Esc erases the line", lambda: k(c["a"], c["b"], ESC, c["c"]), b"c")
        self.typed_line("Ctrl+B, Ctrl+F, Ctrl+E",
                        lambda: (k(c["a"], c["b"], SPACE, c["c"], c["d"]), h([LCTRL], [c["b"]]),
                                 h([LCTRL], [c["b"]]), h([LCTRL], [c["f"]]),
                                 h([LCTRL], [c["e"]])), b"ab ")
        self.typed_line("refused keys change nothing",
                        lambda: (k(c["q"], UP, DOWN, PGUP, PGDN, F12), h([LALT], [c["a"]]),
                                 h([LSHIFT], [TAB]), k(PAUSE, 59, c["r"])), b"qr")
        self.typed_line("Ctrl+Backspace, Alt with the keypad, Ctrl+A",
                        lambda: (h([LCTRL], [BACKSPACE]), h([LALT], [79, 71, 77]),
                                 h([LALT], [80, 81, 81]), h([LCTRL], [c["a"]])),
                        b"\x7f\xb0\xe9\x01")
        self.typed_line("the keypad with Num Lock, then without",
                        lambda: k(NUMLOCK, 79, 80, NUMLOCK, 75, c["x"]), b"1x")
        self.typed_line("right Ctrl, right Shift, keypad Enter is Enter",
                        lambda: (k(c["a"], c["b"]), h([RCTRL], [LEFT]), h([RSHIFT], [c["c"]])),
                        b"Cb", enter=KP_ENTER)

    def ctrl_break(self):
        program = self.start("Ctrl+Break")
        if program is None:
            return
        self.x.keys(c_of("h"), c_of("e"), c_of("l"))
        self.x.with_held([LCTRL], [PAUSE])
        ok = program.wait_written(lambda b: b == PROMPT + b"*Break*")
        self.checks.check("Ctrl+Break: the break report in the file", ok, repr(program.written()))
        self.x.keys(SPACE)
        status = program.wait_end()
        self.checks.check("Ctrl+Break: the status", status == 0, f"status {status}")

    def german(self):
        self.x.run("setxkbmap", "de")
        self.typed_line("German: ü, AltGr+Q, dead ^ then e, ß",
                        lambda: (self.x.keys(CODES["["]), self.x.with_held([RALT], [CODES["q"]]),
                                 self.x.keys(CODES["`"], CODES["e"], CODES["-"])),
                        b"\x81@\x88\xe1")
        self.x.run("setxkbmap", "us")

    def paste(self):
        program = self.start("paste")
        if program is None:
            return
        owner = own_primary(self.x, "pa\u00dfte\n")
        self.x.xdotool("mousemove", "--window", program.window, "100", "100", "click", "2")
        line = b"pa\xe1te"
        ok = program.wait_written(lambda b: word_bytes(line) in b)
        self.checks.check("paste by the middle button: the line, Enter from the line feed",
                          ok and program.written().startswith(PROMPT + line + b"\r\n"),
                          repr(program.written()))
        end_process(owner)
        self.x.keys(SPACE)
        self.checks.check("paste: the status", program.wait_end() == 0)

    def close_button(self):
        program = self.start("close button")
        if program is None:
            return
        self.x.keys(c_of("a"))
        self.x.close_button(program.window)
        status = program.wait_end()
        # The close button ends the program as a hangup does.
        self.checks.check("the close button while a key is awaited ends the program as a hangup",
                          status in (-signal.SIGHUP, 128 + signal.SIGHUP), f"status {status}")

    def blink(self, picture_path=None):
        """The word blinking over time, where standard output is the window: pictures of the
        window for three blink periods, each phase about 16 frames of 70 Hz."""
        program = self.start("blink", to_file=False)
        if program is None:
            return
        window = program.window
        prompt = self.wait_picture(window, lambda p: count(p, is_white) > 0)
        self.checks.check("blink: the prompt is shown", prompt is not None)
        if prompt is None:
            return end_process(program.process)
        self.x.keys(*[c_of(k) for k in "hello"], LEFT, LEFT, INSERT)
        editing = self.brightest(window, count(prompt, is_white))
        self.x.keys(ENTER)
        lit = self.wait_picture(window, lambda p: count(p, is_red) > 0)
        self.checks.check("blink: the word is shown in red", lit is not None)
        states, start = [], time.monotonic()
        while time.monotonic() - start < BLINK_SECONDS:
            picture = self.x.picture(window)
            states.append((time.monotonic() - start, count(picture, is_red) > 0))
        detail = " ".join(f"{t:.2f}:{'on' if s else 'off'}" for t, s in states)
        starts = [b[0] for a, b in zip(states, states[1:]) if a[1] != b[1]]
        self.checks.check("blink: the word goes dark and comes back", len(starts) >= 4,
                          f"{len(starts)} changes in {len(states)} pictures: {detail}")
        # A phase's measured length is off by at most the time between two pictures.
        gap = max(b[0] - a[0] for a, b in zip(states, states[1:]))
        half_period = 16 / 70.086
        runs = [b - a for a, b in zip(starts, starts[1:])]
        self.checks.check("blink: each phase lasts 16 frames of 70 Hz",
                          all(abs(r - half_period) <= gap + 0.03 for r in runs),
                          f"phases {[round(r, 3) for r in runs]} s, pictures {gap:.3f} s apart")
        if picture_path and editing is not None and lit is not None:
            save_side_by_side(editing, lit, picture_path)
        self.x.keys(SPACE)
        status = program.wait_end()
        self.checks.check("blink: a key ends it, status 0", status == 0, f"status {status}")

    def brightest(self, window, prompt_white):
        """The line being edited, once shown: of the pictures over one blink period the one
        with the most white (the cursor lit), so that the insert cursor shows."""
        first = self.wait_picture(window, lambda p: count(p, is_white) > prompt_white)
        self.checks.check("blink: the typed line is shown", first is not None)
        best, start = first, time.monotonic()
        while first is not None and time.monotonic() - start < 32 / 70.086:
            picture = self.x.picture(window)
            if count(picture, is_white) > count(best, is_white):
                best = picture
        return best

    def wait_picture(self, window, predicate, timeout=LINE_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            picture = self.x.picture(window)
            if predicate(picture):
                return picture
        return None


def c_of(key):
    return CODES[key]


def is_white(r, g, b):
    return r == g == b == 0xFF


def is_red(r, g, b):
    return r >= 0xA0 and g <= 0x60 and b <= 0x60


def count(picture, test):
    width, height, data = picture
    n = 0
    for i in range(0, width * height * 3, 3 * 3):  # every third pixel is enough to see text
        if test(data[i], data[i + 1], data[i + 2]):
            n += 1
    return n


def save_side_by_side(left, right, path):
    with tempfile.TemporaryDirectory() as folder:
        names = []
        for n, (width, height, data) in enumerate((left, right)):
            name = os.path.join(folder, f"{n}.ppm")
            with open(name, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (width, height) + data)
            names.append(name)
        subprocess.run(["convert", names[0], names[1], "-background", "#808080", "-splice",
                        "8x0", "+append", "-chop", "8x0", "-strip", path], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keyview", required=True, help="the window_keyview program")
    parser.add_argument("--zorble", default="",
                        help="the command that runs the program in its window, as one string")
    parser.add_argument("--work", required=True)
    parser.add_argument("--picture", help="where to keep the README's picture of the window")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed: skipped")
            return 77
    for tool in ("import", "xclip", "setxkbmap"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/ensure-packages.sh in test.sh)")
            return 1
    os.makedirs(args.work, exist_ok=True)
    checks = Checks()
    try:
        display = start_display(1280, 1024)
    except XServerFailed as error:
        print(f"FAIL: {error}")
        return 1
    try:
        x_server = X(display)
        x_server.run("setxkbmap", "us")
        view = KeyView(x_server, args.keyview, checks)
        view.table()
        view.others()
        view.repeat()
        view.german()
        view.paste()
        view.close()
        if args.zorble:
            sessions = ProgramSessions(x_server, shlex.split(args.zorble), args.work, checks)
            sessions.editing()
            sessions.ctrl_break()
            sessions.german()
            sessions.paste()
            sessions.close_button()
            sessions.blink(args.picture)
        else:
            checks.check("the program in its window", False, "no --zorble command given")
    finally:
        display.stop()
    print(f"{checks.passed} checks passed, {checks.failed} failed", flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
