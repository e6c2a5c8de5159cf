#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

#include "platform/streams/standard_streams.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_profile.h"

namespace zorble {
namespace {

constexpr int unknown_rows = 25;
constexpr int unknown_columns = 80;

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
    terminal.traits = profile_traits(surroundings_now(terminal.screen_fd));
    // A terminal that cannot place its cursor is drawn on as no terminal at all: what it
    // shows is the standard output's stream, and its keys come in its own line mode.
    if (!terminal.traits.places_cursor) {
        if (terminal.screen_opened) close(terminal.screen_fd);
        terminal.screen_fd = -1;
        terminal.screen_opened = false;
        terminal.key_fd = -1;
    }
    if (!terminal_size(terminal, terminal.traits.rows, terminal.traits.columns)) {
        terminal.traits.rows = unknown_rows;
        terminal.traits.columns = unknown_columns;
    }
}

void terminal_enter_raw(Terminal& terminal) {
    terminal.restore.clear();
    bool have_settings = terminal.key_fd >= 0 && tcgetattr(terminal.key_fd, &terminal.saved) == 0;
    termios raw = raw_settings(terminal.saved);
    // The handlers are in place before the settings change, so that no signal can leave
    // the terminal raw.
    install_signal_handling({terminal.screen_fd, have_settings ? terminal.key_fd : -1,
                             terminal.restore, terminal.saved, raw});
    terminal.raw = have_settings && tcsetattr(terminal.key_fd, TCSANOW, &raw) == 0;
    if (terminal.raw) ledger_record(terminal.ledger, TerminalChange::raw_settings, "");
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
    if (ledger_holds(terminal.ledger, TerminalChange::keyboard_mode)) give_back_console_keyboard();
    if (terminal.raw) tcsetattr(terminal.key_fd, TCSANOW, &terminal.saved);
    terminal.raw = false;
    terminal.ledger.entries.clear();
    remove_signal_handling();
    release_signals(previous);
    if (terminal.screen_opened) {
        close(terminal.screen_fd);
        terminal.screen_fd = -1;
        terminal.screen_opened = false;
    }
}

}  // namespace zorble
