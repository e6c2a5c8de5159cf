#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/signals.h"
#include "platform/standard_streams.h"
#include "platform/terminfo.h"

namespace zorble {
namespace {

constexpr int unknown_rows = 25;
constexpr int unknown_columns = 80;

// For a TERM without a terminfo entry: families of TERM names whose terminal descriptions
// have background-colour erase, and the members of those families whose descriptions do
// not (kitty, old and monochrome entries). Anything else, screen and tmux among them, gets
// its blanks painted.
constexpr std::string_view families_with_bce[] = {
    "xterm", "linux", "rxvt", "alacritty", "vte", "gnome", "konsole", "putty", "foot", "st",
};
constexpr std::string_view names_without_bce[] = {
    "xterm-kitty", "xterm-color", "xterm-mono", "xterm-old", "xterm-r5",  "xterm-r6",
    "linux-m1",    "linux-m1b",   "linux-m2",   "putty-m1",  "putty-m1b", "putty-m2",
};

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A locale name is language_TERRITORY.codeset@modifier; a bare name may be a codeset.
bool names_utf8_codeset(std::string_view locale) {
    std::size_t dot = locale.find('.');
    std::string_view codeset = dot == std::string_view::npos ? locale : locale.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return same_ignoring_case(codeset, "UTF-8") || same_ignoring_case(codeset, "utf8");
}

bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string_view locale = environment(name);
        if (!locale.empty()) return names_utf8_codeset(locale);
    }
    return false;
}

bool in_family(std::string_view term, std::string_view family) {
    return term == family || (term.starts_with(family) && term[family.size()] == '-');
}

template <std::size_t count>
bool in_any_family(std::string_view term, const std::string_view (&families)[count]) {
    return std::any_of(std::begin(families), std::end(families),
                       [term](std::string_view family) { return in_family(term, family); });
}

bool named_with_bce(std::string_view term) {
    if (std::find(std::begin(names_without_bce), std::end(names_without_bce), term) !=
        std::end(names_without_bce)) {
        return false;
    }
    return in_any_family(term, families_with_bce);
}

// Background-colour erase as the terminal's terminfo entry has it, else as the table of
// names has it. The entry is read only for a screen that is drawn on: without one nothing
// is drawn, and a redirected run reads no database.
bool has_bce(std::string_view term, int screen_fd) {
    if (screen_fd >= 0 && !term.empty()) {
        if (std::optional<bool> bce = terminfo_bce(std::string(term), screen_fd)) {
            return *bce;
        }
    }
    return named_with_bce(term);
}

// The shape to give back where the terminal does not tell its own: DECSCUSR 0, the
// terminal's configured shape, except where 0 is a blinking block while the terminal's own
// default is a steady block (rxvt-unicode, st, mlterm).
constexpr std::string_view families_with_steady_block[] = {"rxvt", "st", "mlterm"};

// mlterm sets TERM=xterm but tells itself in MLTERM.
bool is_mlterm(std::string_view term) {
    return in_family(term, "mlterm") || !environment("MLTERM").empty();
}

int default_cursor_style(std::string_view term) {
    return in_any_family(term, families_with_steady_block) || is_mlterm(term) ? 2 : 0;
}

// Terminals that take a cursor colour but ignore OSC 112: the colour they had is given back
// only when they tell it (st does; rxvt-unicode does not, and keeps its own colour).
constexpr std::string_view families_without_colour_reset[] = {"rxvt", "st"};

int open_screen(bool& opened) {
    if (standard_output_is_terminal()) return 1;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    opened = fd >= 0;
    return fd;
}

termios raw_settings(termios settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR |
                                               ISTRIP | INPCK | PARMRK | IGNBRK);
    settings.c_iflag |= BRKINT;  // a terminal break raises SIGINT: Ctrl+Break
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
    settings.c_cflag = (settings.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// Counted in raw mode, where the count is of every byte, not of whole lines only.
int bytes_typed_with_icrnl(const Terminal& terminal) {
    if ((terminal.saved.c_iflag & ICRNL) == 0 || (terminal.saved.c_iflag & IGNCR) != 0) return 0;
    int waiting = 0;
    if (ioctl(terminal.key_fd, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

}  // namespace

bool standard_input_is_terminal() {
    return isatty(0) == 1;
}
bool standard_output_is_terminal() {
    return isatty(1) == 1;
}

void terminal_open(Terminal& terminal) {
    terminal = Terminal{};
    terminal.screen_fd = open_screen(terminal.screen_opened);
    terminal.key_fd = standard_input_is_terminal() ? 0 : -1;
    std::string_view term = environment("TERM");
    terminal.traits.utf8 = locale_is_utf8();
    terminal.traits.linux_console = term == "linux";
    terminal.traits.bce = has_bce(term, terminal.screen_fd);
    // The Linux console would show the cursor colour sequences as text.
    terminal.traits.cursor_colour =
        !terminal.traits.linux_console && !term.empty() && term != "dumb";
    terminal.traits.cursor_colour_resets = !in_any_family(term, families_without_colour_reset);
    // GNU screen answers the cursor position itself at once and passes the other questions
    // on to the terminal it runs in, whose replies would come after the position's and be
    // taken as keys; dumb terminals and the Linux console would show them.
    terminal.traits.answers_in_order = terminal.traits.cursor_colour && !in_family(term, "screen");
    // mlterm draws the underline and bar shapes nowhere: its cursor is the block only.
    terminal.traits.block_cursor_only = is_mlterm(term);
    terminal.traits.cursor_style = default_cursor_style(term);
    if (!terminal_size(terminal, terminal.traits.rows, terminal.traits.columns)) {
        terminal.traits.rows = unknown_rows;
        terminal.traits.columns = unknown_columns;
    }
}

void terminal_enter_raw(Terminal& terminal) {
    terminal.restore = terminal_restore_bytes(terminal.traits);
    bool have_settings = terminal.key_fd >= 0 && tcgetattr(terminal.key_fd, &terminal.saved) == 0;
    termios raw = raw_settings(terminal.saved);
    // The handlers are in place before the settings change, so that no signal can leave
    // the terminal raw.
    install_signal_handling({terminal.screen_fd, have_settings ? terminal.key_fd : -1,
                             terminal.restore, terminal.saved, raw});
    terminal.raw = have_settings && tcsetattr(terminal.key_fd, TCSANOW, &raw) == 0;
    terminal.typed_before_raw = terminal.raw ? bytes_typed_with_icrnl(terminal) : 0;
}

void terminal_set_restore(Terminal& terminal, std::string restore) {
    if (restore == terminal.restore) return;
    terminal.restore = std::move(restore);
    set_signal_restore(terminal.restore);
}

void terminal_write(const Terminal& terminal, std::string_view bytes) {
    if (terminal.screen_fd >= 0) write_all(terminal.screen_fd, bytes);
}

bool terminal_size(const Terminal& terminal, int& rows, int& columns) {
    winsize size{};
    if (terminal.screen_fd < 0 || ioctl(terminal.screen_fd, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void terminal_leave(Terminal& terminal) {
    // No handler may take raw mode back, nor find it half given back; a signal that comes
    // meanwhile takes its default action afterwards.
    sigset_t previous = hold_signals();
    if (terminal.raw) tcsetattr(terminal.key_fd, TCSANOW, &terminal.saved);
    terminal.raw = false;
    remove_signal_handling();
    release_signals(previous);
    if (terminal.screen_opened) {
        close(terminal.screen_fd);
        terminal.screen_fd = -1;
        terminal.screen_opened = false;
    }
}

}  // namespace zorble
