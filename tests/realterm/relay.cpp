// Runs a command on a pseudo-terminal of its own inside a real terminal program, so that a
// test can see both sides: the command's output goes to the real terminal unchanged and into
// a libvterm screen as well; what the real terminal sends (its keys, its replies) goes to the
// command and into a log; keys a test writes to a FIFO reach the command as bytes, whatever
// window has the keyboard focus.
//
//   relay FOLDER COMMAND [ARGUMENT...]
//
// In FOLDER: `inject` (a FIFO: bytes written to it go to the command), `keys.log` (every byte
// the real terminal sent), `output.log` (every byte of the command's output), `screen.json`
// (the libvterm screen, rewritten after each piece of output), `status` (the command's wait
// status, written when it has ended).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"

namespace {

int wake_pipe[2] = {-1, -1};

void on_signal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] ssize_t written = write(wake_pipe[1], &byte, 1);
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            pollfd writable{fd, POLLOUT, 0};
            poll(&writable, 1, 100);
        } else if (written < 0 && errno != EINTR) {
            return;
        }
    }
}

void append_file(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_all(fd, bytes);
    close(fd);
}

// Written whole under a temporary name and renamed, so a reader never sees half a file.
void replace_file(const std::string& path, std::string_view bytes) {
    const std::string partial = path + ".part";
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_all(fd, bytes);
    close(fd);
    rename(partial.c_str(), path.c_str());
}

struct Screen {
    VTerm* terminal = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
    int rows = 0;
    int columns = 0;
    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursor_blinking = true;
    long pieces = 0;  // pieces of output taken in, so a reader can tell dumps apart
};

int on_property(VTermProp property, VTermValue* value, void* data) {
    auto& screen = *static_cast<Screen*>(data);
    if (property == VTERM_PROP_CURSORVISIBLE) screen.cursor_visible = value->boolean;
    if (property == VTERM_PROP_CURSORSHAPE) screen.cursor_shape = value->number;
    if (property == VTERM_PROP_CURSORBLINK) screen.cursor_blinking = value->boolean;
    return 1;
}

// The real terminal answers the command's queries; libvterm's own answers are dropped.
void drop_reply(const char*, std::size_t, void*) {}

void open_screen(Screen& screen, int rows, int columns) {
    screen.rows = rows;
    screen.columns = columns;
    screen.terminal = vterm_new(rows, columns);
    vterm_set_utf8(screen.terminal, 1);
    vterm_output_set_callback(screen.terminal, drop_reply, nullptr);
    screen.screen = vterm_obtain_screen(screen.terminal);
    screen.callbacks.settermprop = on_property;
    vterm_screen_set_callbacks(screen.screen, &screen.callbacks, &screen);
    vterm_screen_reset(screen.screen, 1);
}

void resize_screen(Screen& screen, int rows, int columns) {
    screen.rows = rows;
    screen.columns = columns;
    vterm_set_size(screen.terminal, rows, columns);
}

void append_json_text(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The PC's colours by their ANSI palette index, as the program sends them where the
// terminal takes direct colour.
constexpr int pc_rgb_by_ansi_index[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

int palette_index(const VTermColor& colour) {
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx <= 15 ? colour.indexed.idx : -1;
    int rgb = (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
    for (int index = 0; index < 16; ++index) {
        if (pc_rgb_by_ansi_index[index] == rgb) return index;
    }
    return -1;
}

// A colour as one letter: 'a' + the palette index (0-15; a PC colour sent as RGB counts as
// its index), '-' for the terminal's default, '?' for any other colour; the foreground
// letter in capitals when the cell blinks.
char colour_letter(const VTermColor& colour, bool is_default, bool capital) {
    if (is_default) return '-';
    int index = palette_index(colour);
    if (index < 0) return '?';
    return static_cast<char>((capital ? 'A' : 'a') + index);
}

// Where the program draws the PC's cursor in its cell (the terminal's own being hidden), the
// one cell underlined (overwrite) or reversed (insert) is where the user sees the cursor.
bool cursor_drawn_in_cell(Screen& screen, VTermPos& at, int& shape) {
    int found = 0;
    for (int row = 0; row < screen.rows; ++row) {
        for (int column = 0; column < screen.columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen.screen, VTermPos{row, column}, &cell);
            if (!cell.attrs.underline && !cell.attrs.reverse) continue;
            ++found;
            at = VTermPos{row, column};
            shape = cell.attrs.reverse ? VTERM_PROP_CURSORSHAPE_BLOCK
                                       : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        }
    }
    return found == 1;
}

std::string screen_json(Screen& screen) {
    std::string text_rows, foreground_rows, background_rows;
    for (int row = 0; row < screen.rows; ++row) {
        std::string text, foreground, background;
        for (int column = 0; column < screen.columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen.screen, VTermPos{row, column}, &cell);
            if (cell.width == 0) continue;  // the right half of a wide glyph
            if (cell.chars[0] == 0) text += ' ';
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
                zorble::append_utf8(text, cell.chars[i]);
            foreground +=
                colour_letter(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), cell.attrs.blink);
            background += colour_letter(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), false);
        }
        const char* comma = row == 0 ? "" : ",";
        text_rows += comma;
        append_json_text(text_rows, text);
        foreground_rows += comma;
        append_json_text(foreground_rows, foreground);
        background_rows += comma;
        append_json_text(background_rows, background);
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(screen.terminal), &cursor);
    bool visible = screen.cursor_visible;
    int shape = screen.cursor_shape;
    bool blinking = screen.cursor_blinking;
    bool in_cell = !visible && cursor_drawn_in_cell(screen, cursor, shape);
    if (in_cell) {
        visible = true;
        blinking = false;
    }
    char head[320];
    std::snprintf(head, sizeof head,
                  "{\"pieces\":%ld,\"rows\":%d,\"columns\":%d,\"cursor\":[%d,%d],"
                  "\"cursor_visible\":%s,\"cursor_shape\":%d,\"cursor_blinking\":%s,"
                  "\"cursor_in_cell\":%s,",
                  screen.pieces, screen.rows, screen.columns, cursor.row + 1, cursor.col + 1,
                  visible ? "true" : "false", shape, blinking ? "true" : "false",
                  in_cell ? "true" : "false");
    return std::string(head) + "\"text\":[" + text_rows + "],\"foreground\":[" + foreground_rows +
           "],\"background\":[" + background_rows + "]}\n";
}

struct Relay {
    std::string folder;
    int master = -1;
    int inject = -1;
    pid_t child = -1;
    Screen screen;
};

pid_t start_command(Relay& relay, char** command, const winsize& size) {
    int slave = -1;
    winsize wanted = size;
    if (openpty(&relay.master, &slave, nullptr, nullptr, &wanted) != 0) return -1;
    fcntl(relay.master, F_SETFD, FD_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        signal(SIGPIPE, SIG_DFL);
        execvp(command[0], command);
        _exit(127);
    }
    close(slave);
    return pid;
}

void take_output(Relay& relay) {
    char buffer[8192];
    ssize_t got = read(relay.master, buffer, sizeof buffer);
    if (got <= 0) return;
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    write_all(STDOUT_FILENO, bytes);
    append_file(relay.folder + "/output.log", bytes);
    vterm_input_write(relay.screen.terminal, buffer, static_cast<std::size_t>(got));
    ++relay.screen.pieces;
}

bool pass_on(int from, Relay& relay, const char* log) {
    char buffer[4096];
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) return got < 0 && (errno == EAGAIN || errno == EINTR);
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    if (log) append_file(relay.folder + "/" + log, bytes);
    write_all(relay.master, bytes);
    return true;
}

void follow_resize(Relay& relay) {
    winsize size{};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return;
    ioctl(relay.master, TIOCSWINSZ, &size);
    resize_screen(relay.screen, size.ws_row, size.ws_col);
    replace_file(relay.folder + "/screen.json", screen_json(relay.screen));
}

// Until the command has ended and its output is read.
int run(Relay& relay) {
    bool terminal_open = true;
    for (;;) {
        pollfd fds[4] = {{relay.master, POLLIN, 0},
                         {terminal_open ? STDIN_FILENO : -1, POLLIN, 0},
                         {relay.inject, POLLIN, 0},
                         {wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 4, -1) < 0 && errno != EINTR) return -1;
        if (fds[3].revents & POLLIN) {
            char signals[16];
            ssize_t got = read(wake_pipe[0], signals, sizeof signals);
            for (ssize_t i = 0; i < got; ++i)
                if (signals[i] == SIGWINCH) follow_resize(relay);
        }
        if (fds[2].revents & POLLIN) pass_on(relay.inject, relay, "injected.log");
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
            !pass_on(STDIN_FILENO, relay, "keys.log")) {
            // The terminal window is gone. Where the relay was not its session's leader (a
            // terminal that starts its command through a shell of its own, as Eterm does),
            // no hangup reached the command: it is hung up here as the kernel hangs up a
            // session, so that no shell is left waiting on a terminal that no one shows.
            terminal_open = false;
            kill(-relay.child, SIGHUP);
        }
        if (fds[0].revents & POLLIN) {
            take_output(relay);
            replace_file(relay.folder + "/screen.json", screen_json(relay.screen));
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            int status = 0;
            waitpid(relay.child, &status, 0);
            return status;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: relay FOLDER COMMAND [ARGUMENT...]\n");
        return 2;
    }
    Relay relay;
    relay.folder = argv[1];
    const std::string fifo = relay.folder + "/inject";
    mkfifo(fifo.c_str(), 0600);
    // Opened for writing too, so the FIFO never reads as ended between two writers.
    relay.inject = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

    winsize size{};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        size.ws_row = 25;
        size.ws_col = 80;
    }
    termios saved{};
    const bool on_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (on_terminal) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    signal(SIGWINCH, on_signal);
    signal(SIGPIPE, SIG_IGN);

    open_screen(relay.screen, size.ws_row, size.ws_col);
    relay.child = start_command(relay, argv + 2, size);
    if (relay.child < 0) return 1;
    const int status = run(relay);

    if (on_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    replace_file(relay.folder + "/screen.json", screen_json(relay.screen));
    replace_file(relay.folder + "/status", std::to_string(status) + "\n");
    vterm_free(relay.screen.terminal);
    return 0;
}
