#!/usr/bin/env python3
"""The program on the real Linux console: a Debian kernel in QEMU, the program on tty1 run
from an interactive shell, keys as scan codes through the monitor, the screen read back
from /dev/vcsa1 inside the guest, pictures by screendump.

  linuxvt.py prepare --work DIR --zorble Z --damaged D --probe P
  linuxvt.py run --work DIR --mode MODE

`prepare` fetches the kernel once and builds the initramfs; `run` boots one console mode
(text25: VGA text 80x25 with the kernel's keymap; setup25: the same with Debian's
console-setup keymap and font; text50: VGA text 80x50; fb100: the framebuffer console at
100x37) and checks every key group of the line editor, the glyphs, the cursor in both of
its shapes, the reversed word's cells, and every end of the program: the exit status, the
terminal settings (stty -g), the keyboard's mode, lock flags and LEDs, the shell's row and
a keyboard that types again. keymaps25 (VGA text) loads kbd's and console-setup's German
and French keymaps in turn and checks that the program types what the console itself types
for the same keys; then, with console-setup's US keymap, a hangup (TIOCVHANGUP) for root
and for an ordinary user, Alt+SysRq+R during the entry, and the rescues after SIGKILL.

Every failing check fails the run: KNOWN_FAULTS may list only what the console itself
cannot do, whatever the program sends (today nothing).
"""
import argparse
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

PROMPT = "What is the word you would like written backwards? "
ENTRY = len(PROMPT) + 1  # the column of the first typed character
MODEL_COLUMNS = 80  # the program's screen, drawn from the top left of a wider console
KEY_PROMPT = "Hit any key to return to system"
SHELL_PROMPT = "shell> "
STEP_TIMEOUT = 10.0
END_TIMEOUT = 20.0
CURSOR_SAMPLE_SECONDS = 1.2  # the cursor blinks: long enough for two of its periods
WHITE = (255, 255, 255)
# The console's settings as the shell leaves them for a command (vtprobe settings).
COOKED_SETTINGS = "icrnl=1 onlcr=1 icanon=1 echo=1 isig=1"

# What the console cannot do whatever the program sends, by check name prefix: why.
KNOWN_FAULTS = {}

# The codes the glyph check enters with Alt and the keypad: the control codes the line
# takes, and every code from 127 on but 253, which the line editor drops.
GLYPH_CODES = [1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26] + [c for c in range(127, 256) if c != 253]


class Checks:
    def __init__(self, mode):
        self.mode = mode
        self.failed = []
        self.known = []
        self.passed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            return True
        known = next((why for prefix, why in KNOWN_FAULTS.items() if name.startswith(prefix)),
                     None)
        line = f"[{self.mode}] {name}: {detail}"
        if known:
            self.known.append(f"{line} (known: {known})")
        else:
            self.failed.append(line)
        return False


def hexed(codes):
    return "".join(f"{c:02x}" for c in codes)


class Console:
    """One mode's guest and the program's sessions in it."""

    def __init__(self, vm, checks):
        self.vm = vm
        self.checks = checks
        self.sessions = 0
        self.use_font(guest.MODES[vm.mode]["font"])

    def use_font(self, name):
        """The font the console shows: None for the kernel's VGA font, whose positions are
        the PC codes; otherwise a font of the guest's, as its Unicode table places them."""
        self.font = guest.font_positions(name) if name else None

    def shown(self, code):
        """The font position the console shows a PC code at: where the font lacks the
        glyph, its stand-in for any character it lacks (U+FFFD)."""
        if self.font is None:
            return code
        return self.font.get(guest.pc_glyph(code), self.font.get("\ufffd", ord("?")))

    # ---- Sessions ----------------------------------------------------------------------

    def start(self, command="zorble"):
        """Starts a session of the shell's `session` function on tty1; its name."""
        self.sessions += 1
        name = f"s{self.sessions}"
        self.vm.sh(f"vtprobe type 'clear; session {name} {command}\\r'")
        return name

    def start_program(self, command="zorble"):
        name = self.start(command)
        ready = self.until(1, PROMPT, 1, ENTRY)
        self.checks.check(f"{name} prompt shown", ready, self.vm.screen().describe())
        return name

    def until(self, row, text, cursor_row=0, cursor_column=0, timeout=STEP_TIMEOUT):
        codes = [ord(c) for c in text] if isinstance(text, str) else text
        where = f" {cursor_row} {cursor_column}" if cursor_row else ""
        answer = self.vm.sh(f"vtprobe until {int(timeout * 1000)} {row} {hexed(codes)}{where}",
                            timeout + guest.COMMAND_TIMEOUT)
        return answer[-1] == "found"

    def end_record(self, name, timeout=END_TIMEOUT):
        """The record the shell wrote when the session ended, as a dict; None if none."""
        command = (f"i=0; while [ ! -s /tmp/{name}.end ] && [ $i -lt {int(timeout * 100)} ];"
                   f" do usleep 10000; i=$((i + 1)); done; cat /tmp/{name}.end 2>/dev/null;"
                   " true")
        lines = self.vm.sh(command, timeout + guest.COMMAND_TIMEOUT)
        if not lines:
            return None
        return dict(word.split("=", 1) for word in lines[-1].split("|"))

    def press_until_end(self, name, key="spc", attempts=20):
        """Presses a key until the session ends (the key prompt drops keys in its pause)."""
        for _ in range(attempts):
            self.vm.key(key)
            record = self.end_record(name, 0.5)
            if record:
                return record
        return None

    def check_end(self, name, record, status, what):
        ok = self.checks.check(f"{what}: the program ended", record is not None,
                               self.vm.screen().describe())
        if not ok:
            return
        self.checks.check(f"{what}: exit status", record["status"] == str(status),
                          f"{record['status']}, expected {status}")
        self.checks.check(f"{what}: stty -g as before", record["stty_after"] == record["stty"],
                          f"{record['stty']} -> {record['stty_after']}")
        self.checks.check(f"{what}: keyboard mode, lock flags and LEDs as before",
                          record["keyboard_after"] == record["keyboard"],
                          f"{record['keyboard']} -> {record['keyboard_after']}")

    def check_shell_row(self, what, expected_row, check_name=None):
        """The shell's next output (a job message or its prompt) starts at expected_row."""
        self.vm.wait_text(SHELL_PROMPT, STEP_TIMEOUT)
        screen = self.vm.screen()
        row = first_shell_row(screen, expected_row)
        self.checks.check(check_name or f"{what}: the shell goes on at row {expected_row}",
                          row == expected_row, f"row {row}\n{screen.describe()}")

    def check_typing(self, what):
        """The shell takes typed keys: the keyboard was given back usable."""
        self.vm.type_text("echo typed$((6*7))\r")
        ok = self.vm.wait_text("typed42", STEP_TIMEOUT)
        self.checks.check(f"{what}: the shell takes typed keys", ok, self.vm.screen().describe())

    # ---- The line editor ---------------------------------------------------------------

    def expect_line(self, what, line, index):
        """The entry shows `line` (PC codes) with the cursor at `index`."""
        codes = [ord(PROMPT[i]) for i in range(len(PROMPT))]
        codes += [self.shown(c) for c in line]
        column = ENTRY + index
        row = 1 + (column - 1) // MODEL_COLUMNS
        column = 1 + (column - 1) % MODEL_COLUMNS
        ok = self.until(1, codes + [0x20], row, column)
        detail = f"expected {bytes(line)!r} cursor {index}\n{self.vm.screen().describe()}"
        self.checks.check(f"keys: {what}", ok, detail)

    def bells_after(self, key, count):
        """Presses a key that rings and waits for its bell: the bells rung so far, which
        are `count` if every key before rang as it should. Bells come in order, so any
        wrongly rung before this one are counted by then."""
        self.vm.key(key)
        self.vm.sh(f"i=0; while [ \"$(cat /tmp/bells)\" -lt {count} ] && [ $i -lt 200 ]; do"
                   " usleep 10000; i=$((i + 1)); done")
        return self.vm.bells()

    def press_lock(self, key):
        """Presses a lock key and waits until the keyboard has taken the new LEDs: while
        the kernel sends them (two bytes, each answered) a key pressed may be lost, on
        QEMU's keyboard as on a real one."""
        self.vm.key(key)
        self.vm.keys_taken(more=2)

    def alt_number(self, digits):
        self.vm.hold("alt", True)
        self.vm.key(*["kp_" + d for d in digits])
        self.vm.hold("alt", False)

    def cursor_cell(self, row, column):
        """Samples the cursor's cell in pictures: lit rows of the cell and their colours."""
        lit_rows = set()
        colours = set()
        samples = 0
        deadline = time.monotonic() + CURSOR_SAMPLE_SECONDS
        while time.monotonic() < deadline:
            picture = self.vm.picture()
            samples += 1
            width = picture.width // self.vm.columns
            height = picture.height // self.vm.rows
            for y in range(height):
                for x in range(width):
                    rgb = picture.pixel((column - 1) * width + x, (row - 1) * height + y)
                    if rgb != (0, 0, 0):
                        lit_rows.add(y)
                        colours.add(rgb)
        return lit_rows, colours, height, samples

    def check_cursor(self, shape, row, column):
        lit, colours, height, samples = self.cursor_cell(row, column)
        detail = f"lit rows {sorted(lit)} of {height}, colours {sorted(colours)}, {samples} pictures"
        if shape == "underline":
            ok = bool(lit) and min(lit) >= height * 3 // 4 - 1
        else:
            ok = bool(lit) and min(lit) <= height // 2 + 1 and max(lit) - min(lit) >= height // 3
        self.checks.check(f"cursor shape {shape}", ok, detail)
        self.checks.check(f"cursor colour {shape}: bright white", colours == {WHITE}, detail)

    def keys_session(self):
        vm = self.vm
        name = self.start_program()
        self.check_cursor("underline", 1, ENTRY)
        cleared = vm.screen().cell(1, ENTRY)[1]
        self.checks.check("cleared cells carry 0x0F", cleared == 0x0F, f"0x{cleared:02x}")
        line = []

        def typed(what, keys, new_line, index):
            vm.key(*keys)
            self.expect_line(what, new_line, index)
            return list(new_line)

        line = typed("letters and digits", ["a", "b", "1"], b"ab1", 3)
        line = typed("Shift", ["shift-c", "shift-2"], b"ab1C@", 5)
        self.press_lock("caps_lock")
        vm.key("d")
        self.expect_line("Caps Lock", b"ab1C@D", 6)
        keyboard = vm.keyboard()
        self.checks.check("Caps Lock sets the lock flag", int(keyboard["ledflags"], 16) & 4,
                          str(keyboard))
        leds = int(vm.sh("cat /tmp/leds")[-1])
        self.checks.check("Caps Lock lights its LED", leds & 2, f"LEDs {leds:#x}")
        vm.key("shift-e")
        self.press_lock("caps_lock")
        line = typed("Caps Lock with Shift", [], b"ab1C@De", 7)
        line = typed("Left", ["left", "left", "x"], b"ab1C@xe", 6)
        line = typed("Home", ["home"], line, 0)
        line = typed("End", ["end"], line, 7)
        line = typed("words", ["spc", "f", "g", "spc", "h", "i"], b"ab1C@xe fg hi", 13)
        line = typed("Ctrl+Left", ["ctrl-left"], line, 11)
        line = typed("Ctrl+Left again", ["ctrl-left"], line, 8)
        line = typed("Ctrl+Right", ["ctrl-right"], line, 11)
        line = typed("Ctrl+End erases to the end", ["ctrl-left", "ctrl-end"], b"ab1C@xe ", 8)
        line = typed("Backspace", ["backspace"], b"ab1C@xe", 7)
        line = typed("Del", ["home", "delete"], b"b1C@xe", 0)
        vm.key("insert")
        self.check_cursor("block", 1, ENTRY)
        line = typed("Ins inserts", ["shift-z"], b"Zb1C@xe", 1)
        line = typed("Tab in insert mode", ["tab"], b"Z       b1C@xe", 8)
        line = typed("Esc erases the line", ["esc"], b"", 0)
        line = typed("the Ctrl letters: text", ["a", "b", "spc", "c", "d"], b"ab cd", 5)
        line = typed("Ctrl+B", ["ctrl-b"], line, 3)
        line = typed("Ctrl+B again", ["ctrl-b"], line, 0)
        line = typed("Ctrl+F", ["ctrl-f"], line, 3)
        line = typed("Ctrl+K", ["ctrl-k"], line, 0)
        line = typed("Ctrl+N", ["ctrl-n"], line, 5)
        line = typed("Ctrl+]", ["ctrl-bracket_right"], line, 4)
        line = typed("Ctrl+\\", ["ctrl-backslash"], line, 5)
        line = typed("Right at the end adds a blank", ["right"], b"ab cd ", 6)
        line = typed("Right", ["home", "right"], line, 1)
        line = typed("Ctrl+E", ["ctrl-e"], b"a", 1)
        line = typed("Ctrl+J does nothing", ["ctrl-j", "b"], b"ab", 2)
        line = typed("Ctrl+R inserts", ["home", "ctrl-r", "z"], b"zab", 1)
        line = typed("Ctrl+H", ["ctrl-h"], b"ab", 0)
        line = typed("Ctrl+I", ["end", "ctrl-i"], b"ab      ", 8)
        line = typed("Ctrl+U", ["ctrl-u"], b"", 0)
        line = typed("text for the refused keys", ["q", "r", "s"], b"qrs", 3)
        refused = ["shift-tab", "ctrl-home", "ctrl-pgup", "ctrl-pgdn", "up", "down", "pgup",
                   "pgdn", "alt-1", "alt-a", "ctrl-g", "shift-f1", "ctrl-f2", "ctrl-f12"]
        for count, key in enumerate(refused, 1):
            rung = self.bells_after(key, count)
            self.checks.check(f"keys: {key} rings the bell", rung == count,
                              f"{rung} bells, expected {count}")
        line = typed("the refused keys change nothing", ["shift-y"], b"qrsY", 4)
        self.press_lock("scroll_lock")
        self.press_lock("scroll_lock")
        # Ctrl+Alt+Del too: the kernel does not act on it while it hands out key codes.
        ignored = ["pause", "f1", "f12", "ctrl-up", "kp_5", "alt-backspace", "ctrl-alt-delete"]
        line = typed("Pause, F1, F12, Ctrl+Alt+Del and the ignored keys do nothing",
                     ignored + ["shift-z"], b"qrsYZ", 5)
        rung = self.bells_after("up", len(refused) + 1)
        self.checks.check("keys: Pause, F1, F12, Ctrl+Alt+Del and the ignored keys ring no bell",
                          rung == len(refused) + 1, f"{rung - len(refused) - 1} bells")
        vm.key("ctrl-backspace")
        self.alt_number("176")
        self.alt_number("233")
        line = typed("Ctrl+Backspace enters 127, Alt+keypad the PC codes, Ctrl+A 1", ["ctrl-a"],
                     b"qrsYZ\x7f\xb0\xe9\x01", 9)
        self.press_lock("num_lock")
        line = typed("the keypad's digits with Num Lock", ["kp_1", "kp_2"],
                     b"qrsYZ\x7f\xb0\xe9\x0112", 11)
        keyboard = vm.keyboard()
        self.checks.check("Num Lock sets the lock flag", int(keyboard["ledflags"], 16) & 2,
                          str(keyboard))
        self.press_lock("num_lock")
        line = typed("the keypad's Left without Num Lock", ["kp_4"], line, 10)
        vm.key("ctrl-alt-f2")
        self.checks.check("Ctrl+Alt+F2 switches to tty2", self.active_console("tty2"),
                          vm.sh("cat /sys/class/tty/tty0/active")[-1])
        vm.key("alt-f1")
        self.checks.check("Alt+F1 on tty2 switches back", self.active_console("tty1"),
                          vm.sh("cat /sys/class/tty/tty0/active")[-1])
        vm.key("alt-f3")
        self.checks.check("Alt+F3 switches to tty3", self.active_console("tty3"),
                          vm.sh("cat /sys/class/tty/tty0/active")[-1])
        vm.key("ctrl-alt-f1")
        self.checks.check("Ctrl+Alt+F1 on tty3 switches back", self.active_console("tty1"),
                          vm.sh("cat /sys/class/tty/tty0/active")[-1])
        line = typed("keys after the switch back", ["end", "shift-w"],
                     b"qrsYZ\x7f\xb0\xe9\x0112W", 12)
        vm.key("ret")
        record = self.end_record(name)
        self.check_end(name, record, 0, "orderly end")
        self.check_word(bytes(swap_case(reversed(line))))
        self.check_typing("orderly end")

    def cell_backgrounds(self, row, column, count):
        """The colours of the top left pixel of each cell, where no glyph draws."""
        picture = self.vm.picture()
        width = picture.width // self.vm.columns
        height = picture.height // self.vm.rows
        return {picture.pixel((column - 1 + i) * width, (row - 1) * height) for i in range(count)}

    def active_console(self, expected):
        command = (f"i=0; while [ \"$(cat /sys/class/tty/tty0/active)\" != {expected} ] &&"
                   " [ $i -lt 500 ]; do usleep 10000; i=$((i + 1)); done;"
                   " cat /sys/class/tty/tty0/active")
        return self.vm.sh(command)[-1] == expected

    def check_word(self, word):
        screen = self.vm.screen()
        codes = [self.shown(c) for c in word]
        found = None
        for row in range(1, screen.rows + 1):
            text = [code for code, _ in screen.cells[row - 1]]
            for column in range(len(text) - len(codes) + 1):
                if text[column:column + len(codes)] == codes:
                    found = (row, column + 1)
        if not self.checks.check("the reversed word is shown", found is not None,
                                 screen.describe()):
            return
        row, column = found
        self.checks.check("the reversed word stands on row 8", row == 8, f"row {row}")
        attributes = {screen.cell(row, column + i)[1] for i in range(len(codes))}
        if self.vm.fb:
            self.checks.check("word attribute fb: steady red on black 0x04", attributes == {0x04},
                              f"{sorted(hex(a) for a in attributes)}")
            backgrounds = self.cell_backgrounds(row, column, len(codes))
            self.checks.check("word attribute fb picture: on black", backgrounds == {(0, 0, 0)},
                              f"backgrounds {sorted(backgrounds)}")
        else:
            self.checks.check("word attribute: blinking red on black 0x84", attributes == {0x84},
                              f"{sorted(hex(a) for a in attributes)}")
            blink = self.vm.sh("vtprobe vga")[-1]
            self.checks.check("the attribute controller's blink enable bit is set",
                              "blink=1" in blink, blink)
        self.check_shell_row("orderly end", row + 1)

    def glyphs_session(self, font_name):
        """Every code the line takes, entered with Alt and the keypad, shows its glyph."""
        name = self.start_program()
        width = MODEL_COLUMNS - ENTRY  # the chunk and the cursor after it on one row
        for first in range(0, len(GLYPH_CODES), width):
            chunk = GLYPH_CODES[first:first + width]
            for code in chunk:
                self.alt_number(str(code))
            self.expect_line(f"glyphs {chunk[0]} to {chunk[-1]} ({font_name})", bytes(chunk),
                             len(chunk))
            self.vm.key("esc")
            self.expect_line("Esc after the glyphs", b"", 0)
        lacking = [c for c in GLYPH_CODES if self.font is not None
                   and guest.pc_glyph(c) not in self.font]
        if font_name != guest.MODES["setup25"]["font"]:
            self.checks.check(f"the font holds every glyph ({font_name})", not lacking,
                              "".join(guest.pc_glyph(c) for c in lacking))
        self.vm.key("ret")
        self.check_end(name, self.end_record(name), 0, f"glyphs ({font_name})")

    # ---- The ends ----------------------------------------------------------------------

    def break_session(self, key, what):
        name = self.start_program()
        self.vm.type_text("hel")
        self.expect_line(f"{what}: typed", b"hel", 3)
        if key:
            self.vm.key(key)
        else:
            self.vm.sh("kill -INT $(pidof zorble)")
        shown = self.until(1, PROMPT + "hel*Break*") and self.until(2, KEY_PROMPT)
        self.checks.check(f"{what}: the break report and the key prompt", shown,
                          self.vm.screen().describe())
        record = self.press_until_end(name)
        self.check_end(name, record, 0, what)
        self.check_shell_row(what, 3, f"shell row at the logical cursor ({what})")
        self.check_typing(what)

    def error_session(self):
        name = self.start("zorble_damaged_owner")
        shown = self.vm.wait_text(KEY_PROMPT, STEP_TIMEOUT)
        self.checks.check("error end: the report and the key prompt", shown,
                          self.vm.screen().describe())
        record = self.press_until_end(name)
        self.check_end(name, record, 0, "error end")
        screen = self.vm.screen()
        prompt_row = screen.find_row(KEY_PROMPT)
        self.check_shell_row("error end", prompt_row + 1,
                             "shell row at the logical cursor (error end)")
        self.check_typing("error end")

    def end_of_input_session(self):
        name = self.start("from_nothing")
        record = self.end_record(name)
        self.check_end(name, record, 0, "end of input")
        report_row = self.vm.screen().find_row("Input past end of file")
        self.checks.check("end of input: the report", report_row == 2, self.vm.screen().describe())
        self.check_shell_row("end of input", report_row + 1,
                             "shell row at the logical cursor (end of input)")
        self.check_typing("end of input")

    def signal_session(self, signal, status):
        what = f"SIG{signal}"
        name = self.start_program()
        self.vm.type_text("ab")
        self.expect_line(f"{what}: typed", b"ab", 2)
        self.vm.sh(f"kill -{signal} $(pidof zorble)")
        record = self.end_record(name)
        self.check_end(name, record, status, what)
        self.check_shell_row(what, 2)
        self.check_typing(what)

    def stop_session(self):
        vm = self.vm
        name = self.start_program()
        vm.type_text("ab")
        self.expect_line("SIGTSTP: typed", b"ab", 2)
        vm.sh("kill -TSTP $(pidof zorble)")
        stopped = vm.wait_text("Stopped", STEP_TIMEOUT)
        self.checks.check("SIGTSTP: the shell has the job stopped", stopped, vm.screen().describe())
        keyboard = vm.keyboard()
        self.checks.check("SIGTSTP: the keyboard mode is given back",
                          keyboard["mode"] == "K_UNICODE", str(keyboard))
        vm.type_text("fg\r")
        back = self.until(1, PROMPT + "ab")
        self.checks.check("SIGTSTP: fg typed on the console continues it", back,
                          vm.screen().describe())
        keyboard = vm.keyboard()
        self.checks.check("SIGCONT: key codes again", keyboard["mode"] == "K_MEDIUMRAW",
                          str(keyboard))
        vm.key("c")
        self.expect_line("SIGCONT: keys after the stop", b"abc", 3)
        vm.key("ret")
        self.checks.check("SIGCONT: the run ends", vm.wait_text("CBA", STEP_TIMEOUT),
                          vm.screen().describe())
        keyboard = vm.keyboard()
        self.checks.check("SIGCONT: the keyboard given back at the end",
                          keyboard["mode"] == "K_UNICODE", str(keyboard))
        self.check_typing("SIGTSTP")
        vm.sh(f"rm -f /tmp/{name}.end")

    def kill_session(self):
        """SIGKILL: nothing can give the keyboard back; Alt+SysRq+R does, as the manual says."""
        vm = self.vm
        self.start_program()
        vm.sh("kill -KILL $(pidof zorble)")
        vm.wait_text(SHELL_PROMPT, STEP_TIMEOUT, 2)
        keyboard = vm.keyboard()
        self.checks.check("SIGKILL leaves key codes", keyboard["mode"] == "K_MEDIUMRAW",
                          str(keyboard))
        vm.key("alt-sysrq-r")
        # The kernel's unraw gives the mode of its default: Unicode.
        command = ("i=0; while vtprobe keyboard | grep -q K_MEDIUMRAW && [ $i -lt 500 ]; do"
                   " usleep 10000; i=$((i + 1)); done; vtprobe keyboard")
        keyboard = vm.sh(command)[-1]
        self.checks.check("Alt+SysRq+R puts the keyboard back", "K_UNICODE" in keyboard, keyboard)
        vm.key("ctrl-u")  # the key codes the shell read meanwhile
        self.check_typing("SIGKILL and Alt+SysRq+R")
        vm.sh("vtprobe unicode")

    def locks_session(self):
        """A lock state set before the run is the lock state after it."""
        vm = self.vm
        self.press_lock("num_lock")
        before = vm.keyboard()
        self.checks.check("Num Lock typed in the shell", int(before["ledflags"], 16) & 2,
                          str(before))
        name = self.start_program()
        vm.key("kp_7")
        self.expect_line("Num Lock from before the run", b"7", 1)
        self.press_lock("num_lock")
        vm.key("kp_4")
        self.expect_line("Num Lock let go in the run", b"7", 0)
        vm.key("ret")
        record = self.end_record(name)
        self.check_end(name, record, 0, "lock state")
        self.press_lock("num_lock")

    # ---- National keymaps ------------------------------------------------------------------

    def load_keymap(self, path):
        self.vm.sh(f"loadkeys -q -u -C /dev/tty1 {path}")

    def press(self, keys, own_mode=False):
        """Presses the keys in turn; Caps Lock waits until the keyboard has its LEDs. In the
        console's own mode Caps Lock may be a lock of its own that lights no LED (as
        console-setup makes it): the LEDs are awaited where the lock flag changed."""
        for key in keys:
            if key != "caps_lock":
                self.vm.key(key)
            elif not own_mode:
                self.press_lock(key)
            else:
                self.vm.keys_taken()
                before = self.vm.keyboard()["ledflags"]
                sent = self.vm.keyboard_bytes
                self.vm.key(key)
                self.vm.keys_taken()
                if self.vm.keyboard()["ledflags"] != before:
                    # The press and the let-go, then the two answered bytes of the LEDs.
                    self.vm.keys_taken(more=sent + 4 - self.vm.keyboard_bytes)

    def console_types(self, keys):
        """What the console itself types for the keys in its own mode: the line that `cat`
        reads on tty1, as text."""
        vm = self.vm
        vm.sh("rm -f /tmp/typed; vtprobe type 'clear; cat >/tmp/typed\\r'")
        vm.sh("i=0; while ! pidof cat >/dev/null && [ $i -lt 500 ]; do usleep 10000;"
              " i=$((i + 1)); done")
        self.press(keys + ["ret", "ctrl-d"], own_mode=True)
        vm.sh("i=0; while pidof cat >/dev/null && [ $i -lt 500 ]; do usleep 10000;"
              " i=$((i + 1)); done")
        words = " ".join(vm.sh("od -An -tx1 -v /tmp/typed")).split()
        return bytes(int(word, 16) for word in words).decode("utf-8", "replace").rstrip("\n")

    def keymap_session(self, what, path, groups):
        """The program types what the console types for the same keys (as PC codes), group
        by group, each on a line of its own (Esc erases the one before): each group is
        (what, keys, the console's text, whether its character's PC code is Ctrl+U's, which
        erases the program's line as Ctrl+U does)."""
        self.load_keymap(path)
        typed = self.console_types([key for _, keys, _, _ in groups for key in keys])
        text = "".join(group_text for _, _, group_text, _ in groups)
        self.checks.check(f"{what}: the console types {text!r}", typed == text, repr(typed))
        name = self.start_program()
        for index, (group, keys, group_text, erases) in enumerate(groups):
            if index > 0:
                self.vm.key("shift-a", "esc")  # a line to erase, then an empty one
            self.press(keys)
            line = b"" if erases else group_text.encode("cp437", "replace")
            self.expect_line(f"{what}: {group} as the console types them", line, len(line))
        self.vm.key("ret")
        self.check_end(name, self.end_record(name), 0, what)

    def keymaps_sessions(self):
        """Dead keys composed from the console's accent table, Caps Lock as the keymap has
        it, and § on the German maps, with kbd's and console-setup's maps of each layout."""
        german_dead = ["grave_accent", "e", "spc", "equal", "e", "spc", "shift-equal", "a",
                       "spc", "grave_accent", "o", "spc", "grave_accent", "spc", "spc",
                       "grave_accent", "h", "spc"]
        german = [("dead keys", german_dead, "\u00ea \u00e9 \u00e0 \u00f4 ^ ^h ", False),
                  ("\u00a7 after a letter", ["b", "shift-3"], "b\u00a7", True)]
        french_dead = ["bracket_left", "e", "spc", "shift-bracket_left", "e", "spc",
                       "bracket_left", "o", "spc", "bracket_left", "spc", "spc", "bracket_left",
                       "h", "spc"]
        french_caps = ["caps_lock", "2", "caps_lock"]
        kbd = "/usr/share/keymaps/i386"
        self.keymap_session("kbd de-latin1", f"{kbd}/qwertz/de-latin1.kmap", german)
        self.keymap_session("console-setup de", "/share/console-setup-de.kmap", german)
        # Caps Lock on the key of é: kbd's map shifts the letter key to its 2, console-setup's
        # gives the capital.
        self.keymap_session("kbd fr-latin9", f"{kbd}/azerty/fr-latin9.kmap",
                            [("dead keys", french_dead, "\u00ea \u00eb \u00f4 ^ ^h ", False),
                             ("Caps Lock on \u00e9", french_caps, "2", False)])
        self.keymap_session("console-setup fr", "/share/console-setup-fr.kmap",
                            [("dead keys", french_dead, "\u00ea \u00eb \u00f4 ^ ^h ", False),
                             ("Caps Lock on \u00e9", french_caps, "\u00c9", False)])

    # ---- Hangups, SysRq and the rescue -------------------------------------------------------

    def hangup_sessions(self):
        self.hangup_session()
        self.hangup_session(user=1000)
        self.sysrq_session()
        self.rescue_session("kbd_mode")
        self.rescue_session("Alt+SysRq+R")

    def wait_program_gone(self):
        self.vm.sh("i=0; while pidof zorble >/dev/null && [ $i -lt 1000 ]; do usleep 10000;"
                   " i=$((i + 1)); done")
        return not self.vm.sh("pidof zorble || true")

    def hangup_session(self, user=None):
        """TIOCVHANGUP while the program waits for a key: the shell it ran from is gone, and
        the next shell on the console finds the keyboard and the settings as they were."""
        vm = self.vm
        what = f"hangup ({'user ' + str(user) if user else 'root'})"
        keyboard = vm.keyboard()
        cursor = vm.sh("vtprobe vga")[-1]
        if user:
            vm.sh(f"chown {user} /dev/tty1")  # as a login gives the user the console
        self.start_program(f"vtprobe as-user {user} zorble" if user else "zorble")
        vm.type_text("ab")
        vm.key("insert")  # the block cursor, which the restore bytes undo
        self.expect_line(f"{what}: typed", b"ab", 2)
        vm.sh("vtprobe hangup")
        gone = self.wait_program_gone()
        self.checks.check(f"{what}: the program ends", gone, vm.screen().describe())
        after = vm.keyboard()
        self.checks.check(f"{what}: keyboard mode, lock flags and LEDs as before",
                          after == keyboard, f"{keyboard} -> {after}")
        cursor_after = vm.sh("vtprobe vga")[-1]
        self.checks.check(f"{what}: the cursor as before", cursor_after == cursor,
                          f"{cursor} -> {cursor_after}")
        settings_after = vm.sh("vtprobe settings")[-1]
        self.checks.check(f"{what}: the terminal settings as before",
                          settings_after == COOKED_SETTINGS, settings_after)
        if after["mode"] == "K_MEDIUMRAW":
            vm.sh("vtprobe unicode")  # for the sessions that follow
        vm.sh("chown 0 /dev/tty1; tty1_shell")
        vm.wait_text(SHELL_PROMPT, STEP_TIMEOUT)
        self.check_typing(what)

    def sysrq_session(self):
        """Alt+SysRq+R during the entry gives the keyboard its own mode again: the program
        reads the console's bytes from then on, as on a terminal."""
        vm = self.vm
        name = self.start_program()
        vm.type_text("ab")
        self.expect_line("Alt+SysRq+R: typed", b"ab", 2)
        vm.key("alt-sysrq-r")
        command = ("i=0; while vtprobe keyboard | grep -q K_MEDIUMRAW && [ $i -lt 500 ]; do"
                   " usleep 10000; i=$((i + 1)); done; vtprobe keyboard")
        self.checks.check("Alt+SysRq+R: the kernel's mode", "K_UNICODE" in vm.sh(command)[-1])
        vm.type_text("cd")
        self.expect_line("Alt+SysRq+R: typing goes on", b"abcd", 4)
        vm.key("left", "backspace")
        self.expect_line("Alt+SysRq+R: the editing keys", b"abd", 2)
        vm.key("ret")
        self.check_end(name, self.end_record(name), 0, "Alt+SysRq+R")
        self.check_typing("Alt+SysRq+R")

    def rescue_session(self, rescue):
        """SIGKILL leaves the keyboard in key codes and the settings raw: the manual's
        rescue, then `stty sane` typed blind, gives both back."""
        vm = self.vm
        what = f"SIGKILL, {rescue}"
        self.start_program()
        vm.sh("kill -KILL $(pidof zorble)")
        vm.wait_text(SHELL_PROMPT, STEP_TIMEOUT, 2)
        if rescue == "kbd_mode":
            vm.sh("kbd_mode -f -u -C /dev/tty1")
        else:
            vm.key("alt-sysrq-r")
        command = ("i=0; while vtprobe keyboard | grep -q K_MEDIUMRAW && [ $i -lt 500 ]; do"
                   " usleep 10000; i=$((i + 1)); done; vtprobe keyboard")
        keyboard = vm.sh(command)[-1]
        self.checks.check(f"{what}: the keyboard types again", "K_UNICODE" in keyboard, keyboard)
        vm.key("ctrl-u")  # the key codes the shell read meanwhile
        vm.type_text("stty sane\r")
        # The settings a command finds (the shell's own, while it reads a line, differ).
        vm.sh("rm -f /tmp/settings")
        vm.type_text("vtprobe settings >/tmp/settings\r")
        command = ("i=0; while [ ! -s /tmp/settings ] && [ $i -lt 500 ]; do usleep 10000;"
                   " i=$((i + 1)); done; cat /tmp/settings 2>/dev/null; true")
        settings = vm.sh(command)
        self.checks.check(f"{what}: stty sane", settings == [COOKED_SETTINGS], str(settings))
        self.check_typing(what)


def swap_case(codes):
    out = []
    for c in codes:
        if ord("a") <= c <= ord("z") or ord("A") <= c <= ord("Z"):
            c ^= 0x20
        out.append(c)
    return out


def first_shell_row(screen, expected_row):
    """The first row from the top, at or below the program's rows, that the shell wrote."""
    for row in range(1, screen.rows + 1):
        text = screen.row_text(row)
        if SHELL_PROMPT in text or "Terminated" in text or "Hangup" in text or "Quit" in text \
                or "Segmentation" in text or "User defined" in text or "Killed" in text \
                or "Alarm" in text:
            if row >= expected_row - 1 and PROMPT not in text:
                return row
    return 0


NEEDED_TOOLS = ["qemu-system-x86_64", "busybox", "ckbcomp", "loadkeys", "setfont", "kbd_mode",
                "apt-get", "dpkg-deb"]


def run_sessions(console, mode):
    """Every session of a console mode, in turn."""
    console.keys_session()
    console.glyphs_session(guest.MODES[mode]["font"] or "the kernel's VGA font")
    console.break_session("ctrl-c", "Ctrl+C")
    console.break_session("ctrl-pause", "Ctrl+Break")
    console.break_session(None, "SIGINT while a key is awaited")
    console.error_session()
    console.end_of_input_session()
    for signal, status in [("TERM", 143), ("HUP", 129), ("QUIT", 131), ("ALRM", 142), ("USR1", 138),
                           ("SEGV", 139)]:
        console.signal_session(signal, status)
    console.stop_session()
    console.locks_session()
    console.kill_session()
    if mode == "setup25":
        console.vm.sh(f"setfont -C /dev/tty1 /share/{guest.FULL_FONT}")
        console.use_font(guest.FULL_FONT)
        console.glyphs_session(guest.FULL_FONT)


def run_mode(work, mode):
    kernel = os.path.join(work, "vmlinuz")
    initrd = os.path.join(work, "initrd.cpio")
    checks = Checks(mode)
    vm = guest.Guest(mode, work, kernel, initrd)
    started = time.monotonic()
    booted = 0.0
    try:
        vm.start()
        booted = time.monotonic() - started
        console = Console(vm, checks)
        if mode == "keymaps25":
            console.keymaps_sessions()
            console.load_keymap("/share/console-setup.kmap")  # the US keys the rest types
            console.hangup_sessions()
        else:
            run_sessions(console, mode)
    except guest.GuestError as error:
        checks.failed.append(f"[{mode}] the guest: {error}")
    finally:
        vm.stop()
    elapsed = time.monotonic() - started
    for line in checks.known:
        print("known fault:", line)
    for line in checks.failed:
        print("FAILED:", line)
    print(f"[{mode}] {checks.passed} checks passed, {len(checks.failed)} failed,"
          f" {len(checks.known)} known faults; boot {booted:.1f} s, all {elapsed:.1f} s")
    return 1 if checks.failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["prepare", "run"])
    parser.add_argument("--work", required=True)
    parser.add_argument("--mode", choices=sorted(guest.MODES))
    parser.add_argument("--zorble")
    parser.add_argument("--damaged")
    parser.add_argument("--probe")
    args = parser.parse_args()
    missing = [tool for tool in NEEDED_TOOLS if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed:", " ".join(missing))
        return 77
    if args.action == "prepare":
        guest.make_guest(args.work, {"zorble": args.zorble, "zorble_damaged_owner": args.damaged,
                                     "vtprobe": args.probe})
        return 0
    return run_mode(args.work, args.mode)


if __name__ == "__main__":
    sys.exit(main())
