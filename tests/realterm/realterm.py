#!/usr/bin/env python3
"""The program in real terminal programs under Xvfb, checked at what a user sees.

Each session starts one terminal program on an X display of its own, running the relay,
which runs a small shell script on a pseudo-terminal of its own: the script shows a
calibration pattern (two green cells that give the cell grid in the screenshots), waits,
runs the program, then hands over to an interactive bash. Keys reach the program either as
key presses in the focused window (xdotool windowfocus, then XTEST) or as bytes written to
the relay while no window has the focus. The relay's libvterm screen says what the cells
hold; screenshots (ImageMagick's import) say what the window shows.

Checks that fail through faults the program still has are listed in KNOWN_FAULTS: their
failures are reported but do not fail the run. With ZORBLE_REALTERM_STRICT=1 they count
like every other check. The run is skipped (exit status 77) only where no X server starts.
"""
import argparse
import concurrent.futures
import json
import os
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PROMPT = "What is the word you would like written backwards? "
ENTRY_COLUMN = len(PROMPT) + 1  # the column of the first typed character
KEY_PROMPT = "Hit any key to return to system"
FIRST_DISPLAY, LAST_DISPLAY = 60, 79
SCREEN_SIZE = (1600, 1000)
WINDOW_TIMEOUT = 60.0
START_ATTEMPTS = 3
EVENT_TIMEOUT = 20.0
SAMPLE_SECONDS = 1.6  # long enough for two blink periods of every terminal here

FONT = "DejaVu Sans Mono"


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


# Name, the routine that makes its command line, further environment.
TERMINALS = [
    ("kitty", kitty, {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    ("alacritty", alacritty, {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    ("xterm", xterm, {}),
    ("urxvt", urxvt, {}),
    ("sakura", sakura, {}),
    ("st", st, {}),
    ("mlterm", mlterm, {}),
]

# The keys of the line editor's key table that terminals send as sequences of their own,
# as each terminal sends them (as recorded from its key presses; the focused sessions check
# that these still hold). The keys as bytes reach the program through the relay.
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
}
# Keys whose bytes are the same control character everywhere.
CONTROL_KEYS = {
    "ctrl+u": "\x15", "ctrl+k": "\x0b", "ctrl+n": "\x0e", "ctrl+bracketright": "\x1d",
    "ctrl+backslash": "\x1c", "ctrl+b": "\x02", "ctrl+f": "\x06", "ctrl+e": "\x05",
    "ctrl+r": "\x12", "ctrl+j": "\x0a", "ctrl+c": "\x03",
}

# kitty with its keyboard protocol's "disambiguate" flag pushed sends these instead.
KITTY_DISAMBIGUATED = {
    "Escape": "\x1b[27u", **{k: f"\x1b[{ord(k[-1])};5u" for k in ("ctrl+u", "ctrl+k", "ctrl+n",
                                                            "ctrl+b", "ctrl+f", "ctrl+e",
                                                            "ctrl+r", "ctrl+j", "ctrl+c")},
    "ctrl+bracketright": "\x1b[93;5u", "ctrl+backslash": "\x1b[92;5u",
}


def key_forms(terminal, key):
    """The bytes the terminal may send for the key; the first is the one injected."""
    forms = [KEY_BYTES[terminal].get(key) or CONTROL_KEYS[key]]
    if terminal == "kitty" and key in KITTY_DISAMBIGUATED:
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

# Checks that fail on this program in these terminals: (session, check) -> the fault.
# Failures of these are reported and do not fail the run; ZORBLE_REALTERM_STRICT=1 counts
# them like every other check. Remove an entry once its fault is mended.
KNOWN_FAULTS = {}


def known_fault(fault, check, *sessions):
    for session in sessions:
        KNOWN_FAULTS[(session, check)] = fault


known_fault("rxvt-unicode neither tells nor resets its cursor colour, so the program leaves it "
            "as it is: its default foreground, black on black", "cursor seen on black",
            "urxvt focused", "urxvt unfocused")


# ---- X displays and windows -------------------------------------------------------------

DISPLAYS_LOCK = threading.Lock()


def take_display_number(used):
    with DISPLAYS_LOCK:
        for number in range(FIRST_DISPLAY, LAST_DISPLAY + 1):
            if number not in used and not os.path.exists(f"/tmp/.X{number}-lock"):
                used.add(number)
                return number
    raise RuntimeError("no free X display number")


def start_display(used):
    """Xvfb on a free display number of ours; it reports the number once ready. It must not
    reset when its last client goes (the pointer move before the terminal starts), since it
    refuses connections while it resets."""
    for _ in range(LAST_DISPLAY - FIRST_DISPLAY + 1):
        number = take_display_number(used)
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24",
             "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 30)
        answer = os.read(read_end, 64) if ready else b""
        os.close(read_end)
        if answer.strip() == str(number).encode():
            return server, f":{number}"
        server.kill()
        server.wait()
    raise RuntimeError("no X server started")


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


def is_dark(p):
    return max(p) < 64


def is_bright(p):
    return max(p) >= 128


def is_ink(p):
    """Any glyph pixel on black, a light shade's grey dots included."""
    return max(p) >= 40


def is_red(p):
    return p[0] >= 140 and p[0] - p[1] >= 80 and p[0] - p[2] >= 80


def is_green(p):
    """The calibration cells' colour 46 of the 256-colour palette, pure green."""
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

    def cell(self, image, row, column):
        left = round(self.left + (column - 1) * self.cell_width)
        top = round(self.top + (row - 1) * self.cell_height)
        return image.box(left, top, round(left + self.cell_width),
                         round(top + self.cell_height))


# ---- one session ------------------------------------------------------------------------

class Failed(Exception):
    pass


SCRIPT = r"""
printf '\033[0m\033[2J\033[H\033[48;5;46m \033[%d;%dH \033[0m\033[3;1Hready> '
read -r _
"$ZORBLE"
echo $? > "$FOLDER/status1"
HISTFILE=/dev/null PS1='$ ' exec bash --norc --noprofile -i
"""
FAR_CELL = (21, 41)  # the second calibration cell
# For the README's picture: the program's last screen kept, with no shell after it.
PICTURE_SCRIPT = SCRIPT.split("HISTFILE")[0] + "read -r _\n"


class Session:
    def __init__(self, options, terminal, mode, columns=80, rows=25, name=None, script=SCRIPT):
        self.options = options
        self.terminal, self.mode = terminal, mode
        self.columns, self.rows = columns, rows
        self.name = name or f"{terminal} {mode}"
        self.results = []  # (check, passed, detail)
        self.key_bytes = {}  # key: the bytes the terminal sent for it (focused sessions)
        self.folder = tempfile.mkdtemp(prefix=self.name.replace(" ", "-") + "-",
                                       dir=options.work)
        self.script = script
        self.server = self.display = self.window = self.grid = None
        self.process = None

    # -- results

    def check(self, name, passed, detail=""):
        self.results.append((name, bool(passed), detail))
        return passed

    # -- processes

    def environment(self, extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("LC_", "TERM", "COLORTERM", "KITTY", "VTE", "WINDOWID"))}
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        env.update(DISPLAY=self.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=home, LANG="C.UTF-8", ZORBLE=self.options.zorble,
                   FOLDER=self.folder, NO_AT_BRIDGE="1")
        env.pop("XAUTHORITY", None)
        env.update(extra)
        return env

    def x(self, *command, timeout=EVENT_TIMEOUT):
        return subprocess.run(list(command), env={**os.environ, "DISPLAY": self.display},
                              capture_output=True, timeout=timeout, check=False).stdout

    def start(self, used_displays):
        self.used_displays = used_displays
        for _ in range(START_ATTEMPTS):
            self.window = self.start_terminal()
            if self.window:
                break
            # The terminal program ended before its window showed: it could not reach the X
            # server (a fault of the display here, not of the program under test). Both are
            # started again, on a fresh display.
            self.stop()
        else:
            raise Failed(f"{self.terminal} never opened its window: {self.terminal_log()}")
        if self.mode == "focused":
            self.x("xdotool", "windowfocus", "--sync", self.window)
        else:
            self.x("xdotool", "windowfocus", "--sync", self.root_window())

    def start_terminal(self):
        """The X server and the terminal in it; the terminal's window, or "" when the
        terminal ended first."""
        self.server, self.display = start_display(self.used_displays)
        self.x("xdotool", "mousemove", str(SCREEN_SIZE[0] - 1), str(SCREEN_SIZE[1] - 1))
        script = os.path.join(self.folder, "session.sh")
        with open(script, "w") as f:
            f.write(self.script % FAR_CELL)
        title = "zorble-" + self.name.replace(" ", "-")
        make, extra = next((make, extra) for n, make, extra in TERMINALS if n == self.terminal)
        command = make(self.columns, self.rows, title,
                       [self.options.relay, self.folder, "/bin/sh", script])
        with open(os.path.join(self.folder, "terminal.log"), "wb") as log:
            self.process = subprocess.Popen(command, env=self.environment(extra),
                                            stdout=log, stderr=log, start_new_session=True)

        def window_or_end():
            return "ended" if self.process.poll() is not None else self.window_titled(title)

        window = self.wait(window_or_end, f"the window of {self.terminal}", WINDOW_TIMEOUT)
        return "" if window == "ended" else window

    def window_titled(self, title):
        return (self.x("xdotool", "search", "--onlyvisible", "--name", title).split()
                or [b""])[0].decode()

    def root_window(self):
        out = self.x("xwininfo", "-root").decode()
        return out.split("Window id:")[1].split()[0]

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        if self.server:
            self.server.kill()
            self.server.wait()
            # Given up once only: the number may be another session's by a second stop.
            self.server = None
            with DISPLAYS_LOCK:
                self.used_displays.discard(int(self.display[1:]))

    def terminal_log(self):
        try:
            with open(os.path.join(self.folder, "terminal.log"), errors="replace") as f:
                return f.read()[-600:]
        except OSError:
            return ""

    # -- what the session shows

    def shot(self):
        return Image(self.x("import", "-window", self.window, "-depth", "8", "ppm:-"))

    def save_png(self, image, path):
        subprocess.run(["convert", "ppm:-", "-strip", "png:" + path], input=image.ppm,
                       check=True, timeout=EVENT_TIMEOUT)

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
        with open(os.path.join(self.folder, "inject"), "wb") as f:
            f.write(data.encode("utf-8"))

    def keys_logged(self):
        try:
            with open(os.path.join(self.folder, "keys.log"), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def press(self, key):
        """A key of the table: a key press in the focused window, else its bytes."""
        if self.mode == "focused":
            self.x("xdotool", "key", "--delay", "20", key)
        else:
            self.inject(key_forms(self.terminal, key)[0])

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


def differs(p, q):
    return max(abs(a - b) for a, b in zip(p, q)) > 64


def cursor_look(session, row, column):
    """The cursor cell over the samples, against a blank cell beside it: whether it changes
    (blinks), how many pixels the cursor covers at most and their colour."""
    cells, signatures = [], []
    for image in session.samples():
        cell = session.grid.cell(image, row, column)
        blank = session.grid.cell(image, row, column + 10)[0]
        cells.append([p for p in cell if differs(p, blank)])
        signatures.append(len(cells[-1]))
    lit = cells[signatures.index(max(signatures))] or [(0, 0, 0)]
    colour = tuple(sum(p[i] for p in lit) // len(lit) for i in range(3))
    area = round(session.grid.cell_width) * round(session.grid.cell_height)
    return {"blinks": max(signatures) - min(signatures) > area // 20,
            "lit": max(signatures), "colour": colour, "samples": signatures}


def wait_ready_mark_painted(session):
    """The window shows the ready mark and nothing where the word was: the terminal has
    painted what the relay has seen."""
    def painted():
        image = session.shot()
        blank = session.grid.cell(image, 3, 30)[0]
        mark = session.grid.cell(image, 3, 1)
        word = session.grid.cell(image, 8, 38) + session.grid.cell(image, 1, 2)
        return (any(differs(p, blank) for p in mark)
                and not any(differs(p, blank) for p in word))
    session.wait(painted, "the ready mark in the window")


def start_program(session):
    session.inject("\r")
    return session.wait_screen(lambda s: waiting_for_keys(s) and entry_of(s) == "",
                               "the prompt and the cursor after it")


def not_black(session, image, cells):
    return [(r, c) for r, c in cells
            if not all(is_dark(p) for p in session.grid.cell(image, r, c))]


def check_black(session, cells, name, timeout=8.0):
    image, _ = session.wait_pixels(lambda i: not not_black(session, i, cells), timeout)
    grey = not_black(session, image, cells)
    return session.check(name, not grey, f"cells not black: {grey}" if grey else "")


def check_prompt_screen(session):
    _, shown = session.wait_pixels(
        lambda i: cell_shows(session.grid.cell(i, 1, 1), is_bright, 4))
    session.check("prompt shown", shown, "no bright glyph at 1,1")
    rows, columns = min(session.rows, 25), min(session.columns, 80)
    check_black(session, [(2, 1), (5, 10), (12, 40), (rows, 1), (rows, columns), (1, columns),
                          (1, ENTRY_COLUMN + 1)], "black inside the model")
    look = cursor_look(session, 1, ENTRY_COLUMN)
    session.check("cursor seen on black", look["lit"] >= 6,
                  f"lit pixels per sample {look['samples']}")
    # A blinking cursor shape makes xterm's blinking text stop in any phase.
    session.check("cursor steady while the prompt waits", not look["blinks"],
                  f"lit pixels per sample {look['samples']}")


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
            else:
                session.press(key)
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
                    session.key_bytes[key] = session.keys_logged()[len(before):].decode("latin-1")
        session.check(f"keys: {group}", not failed, failed)
    if session.mode == "focused":
        wrong = [f"{k} sent {v!r}, table {key_forms(session.terminal, k)}"
                 for k, v in session.key_bytes.items() if v not in key_forms(session.terminal, k)]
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
    session.inject("printf '\\033[41m%100s\\033[0m\\n'\r")
    screen = session.wait_screen(
        lambda s: any(b.startswith("b" * 80) for b in s["background"]), "a long red line")
    row = next(i for i, b in enumerate(screen["background"], 1) if b.startswith("b" * 80))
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


def run_session(options, used_displays, plan):
    terminal, mode, columns, rows, resize_to, name = plan
    session = Session(options, terminal, mode, columns, rows, name)
    started = time.monotonic()
    try:
        session.start(used_displays)
        if name:
            size_session(session, resize_to)
        else:
            full_session(session)
    except Exception as error:  # whatever went wrong, reported as this session's failure
        exit_code = session.process.poll() if session.process else None
        session.check("session ran to its end", False,
                      f"{error}; terminal exit {exit_code}: {session.terminal_log()}")
    finally:
        session.stop()
    session.seconds = time.monotonic() - started
    if not options.keep and all(passed for _, passed, _ in session.results):
        shutil.rmtree(session.folder, ignore_errors=True)
    return session


SESSIONS = [(t, m, 80, 25, None, None) for t, _, _ in TERMINALS for m in MODES] + [
    ("xterm", "unfocused", 80, 24, None, "xterm 80x24"),
    ("xterm", "unfocused", 100, 30, None, "xterm 100x30"),
    ("xterm", "unfocused", 80, 25, (100, 30), "xterm resized"),
]


def take_picture(options, path):
    """A real session in xterm, the word written, saved as a PNG at a moment it shows."""
    session = Session(options, "xterm", "focused", name="xterm picture", script=PICTURE_SCRIPT)
    try:
        session.start(set())
        calibrate(session)
        start_program(session)
        enter_word(session)
        row, column = word_place(session.wait_screen(word_place, "the written word"))
        image, shown = session.wait_pixels(lambda i: all(
            cell_shows(session.grid.cell(i, row, column + n), is_red, 3) for n in range(5)))
        if not shown:
            raise Failed("the word never showed red")
        session.save_png(image, path)
    finally:
        session.stop()
        if not options.keep:
            shutil.rmtree(session.folder, ignore_errors=True)


def report(sessions, strict):
    failures = 0
    for session in sessions:
        for check, passed, detail in session.results:
            fault = KNOWN_FAULTS.get((session.name, check))
            if passed:
                mark = "ok" if not fault else "ok (listed as a known fault: remove the entry)"
            elif fault and not strict:
                mark = f"KNOWN FAULT ({fault})"
            else:
                mark = "FAILED"
                failures += 1
            line = f"{session.name:20} {check:36} {mark}"
            if not passed and detail:
                line += f"\n{'':22}{detail}"
            print(line)
        print(f"{session.name:20} {'(seconds)':36} {session.seconds:.1f}")
    print("summary:")
    for session in sessions:
        failed = [check for check, passed, _ in session.results if not passed]
        print(f"  {session.name:20} {len(session.results) - len(failed)} passed"
              + (f"; failing: {', '.join(failed)}" if failed else ""))
    keys = [s for s in sessions if s.key_bytes]
    for session in keys:
        print(f"key bytes {session.terminal}: " + ", ".join(
            f"{k} {v!r}" for k, v in session.key_bytes.items()))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zorble", required=True)
    parser.add_argument("--relay", required=True)
    parser.add_argument("--work", required=True, help="folder for the sessions' files")
    parser.add_argument("--only", help="names of sessions to run, comma-separated prefixes")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", action="store_true", help="keep the sessions' files")
    parser.add_argument("--picture", help="only save a picture of a session in xterm here")
    options = parser.parse_args()
    if not shutil.which("Xvfb"):
        print("skipped: no X server (Xvfb is not installed)", file=sys.stderr)
        return 77
    os.makedirs(options.work, exist_ok=True)
    plans = [s for s in SESSIONS if not options.only or any(
        (s[5] or f"{s[0]} {s[1]}").startswith(p) for p in options.only.split(","))]
    used = set()
    try:
        server, display = start_display(used)
        server.kill()
        server.wait()
        used.discard(int(display[1:]))
    except RuntimeError as error:
        print(f"skipped: no X server starts ({error})", file=sys.stderr)
        return 77
    if options.picture:
        take_picture(options, options.picture)
        return 0
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        sessions = list(pool.map(lambda plan: run_session(options, used, plan), plans))
    strict = os.environ.get("ZORBLE_REALTERM_STRICT") == "1"
    failures = report(sessions, strict)
    print(f"{len(sessions)} sessions in {time.monotonic() - started:.0f} s, "
          f"{failures} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
