// keyview: shows, for every read from the terminal, the bytes that came and the PC keys the
// key decoder makes of them. A developer's tool for finding out what a terminal sends.
// Quit with q q, or with Ctrl+C pressed twice.
//
// Escape sequences it sends: ESC[?1036s ESC[?1036h (save, then set: Alt sends ESC and the
// key), ESC[6n (where is the cursor), ESC[?1036r (put Alt back as it was).
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/pc/pc_key.h"

namespace zorble {
namespace {

struct RawTerminal {
    int fd = STDIN_FILENO;
    termios saved{};
    bool raw = false;
};

void send(const char* sequence) {
    std::fputs(sequence, stdout);
    std::fflush(stdout);
}

// The key side of the program's raw mode; output processing stays on, so lines end in \n.
bool enter_raw(RawTerminal& terminal) {
    if (tcgetattr(terminal.fd, &terminal.saved) != 0) return false;
    termios raw = terminal.saved;
    raw.c_lflag &= ~tcflag_t(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
    raw.c_iflag &=
        ~tcflag_t(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IGNBRK);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(terminal.fd, TCSANOW, &raw) != 0) return false;
    terminal.raw = true;
    send("\x1b[?1036s\x1b[?1036h");
    return true;
}

void leave_raw(RawTerminal& terminal) {
    if (!terminal.raw) return;
    send("\x1b[?1036r");
    tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
    terminal.raw = false;
}

bool locale_is_utf8() {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

std::string hex(std::string_view bytes) {
    std::string text;
    char part[8];
    for (const char b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(b));
        text += part;
    }
    return text;
}

std::string character_name(std::uint8_t code, bool utf8) {
    switch (code) {
        case 7:
            return "Ctrl+G (a refused key)";
        case 8:
            return "Backspace";
        case 9:
            return "Tab";
        case 10:
            return "Ctrl+J";
        case 13:
            return "Enter";
        case 27:
            return "Esc";
        case 28:
            return "Ctrl+\\";
        case 29:
            return "Ctrl+]";
        case 30:
            return "Ctrl+6";
        case 31:
            return "Ctrl+-";
        case 127:
            return "Ctrl+Backspace";
        default:
            break;
    }
    if (code < 27) return "Ctrl+" + std::string(1, static_cast<char>('A' + code - 1));
    std::string glyph = "'";
    append_cell_glyph(glyph, code, utf8);
    return glyph + "'";
}

std::string key_text(PcKey key, bool utf8) {
    char text[40];
    std::snprintf(text, sizeof text, "  character %02Xh scan %02Xh  ", key.character, key.scan);
    if (key == ctrl_break_key) return text + std::string("Ctrl+Break");
    if (key.character != 0) return text + character_name(key.character, utf8);
    return text + scan_name(key.scan);
}

// Quits on the same key twice in a row: q q or Ctrl+C Ctrl+C.
struct QuitWatch {
    std::uint8_t last = 0;
    bool seen(PcKey key) {
        const bool quit_key = key.character == 'q' || key.character == 3;
        const bool twice = quit_key && key.character == last;
        last = quit_key ? key.character : 0;
        return twice;
    }
};

bool show_keys(std::deque<PcKey>& keys, bool utf8, QuitWatch& quit) {
    bool done = false;
    while (!keys.empty()) {
        const PcKey key = keys.front();
        keys.pop_front();
        std::printf("%s\n", key_text(key, utf8).c_str());
        done = quit.seen(key) || done;
    }
    return done;
}

bool show_report(KeyDecoder& decoder) {
    CursorReport report;
    if (!decoder_take_cursor_report(decoder, report)) return false;
    std::printf("  (cursor report: row %d, column %d)\n", report.row, report.column);
    return true;
}

int poll_timeout(const KeyDecoder& decoder) {
    if (!decoder_pending(decoder)) return -1;
    const auto left = decoder_deadline(decoder) - KeyClock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

void run(KeyDecoder& decoder) {
    std::deque<PcKey> keys;
    QuitWatch quit;
    for (bool done = false; !done;) {
        std::fflush(stdout);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, poll_timeout(decoder));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (ready == 0) {
            decoder_tick(decoder, KeyClock::now(), keys);
            std::printf("after the wait:\n");
        } else {
            char buffer[256];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) return;
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            std::printf("read %s\n", hex(bytes).c_str());
            decoder_feed(decoder, bytes, KeyClock::now(), keys);
            const bool report = show_report(decoder);
            if (decoder_pending(decoder)) {
                std::printf("  (waiting for more)\n");
            } else if (keys.empty() && !report) {
                std::printf("  (no key)\n");
            }
        }
        done = show_keys(keys, decoder.utf8, quit);
    }
}

}  // namespace
}  // namespace zorble

int main() {
    using namespace zorble;
    RawTerminal terminal;
    if (!isatty(terminal.fd) || !enter_raw(terminal)) {
        std::fprintf(stderr, "keyview: standard input is not a terminal\n");
        return 1;
    }
    KeyDecoder decoder;
    decoder.utf8 = locale_is_utf8();
    if (std::getenv("SSH_CONNECTION") || std::getenv("SSH_TTY"))
        decoder.escape_wait = std::chrono::milliseconds(100);
    std::printf("keyview: press keys; q q or Ctrl+C Ctrl+C quits. Esc waits %d ms.\n",
                static_cast<int>(decoder.escape_wait.count()));
    if (isatty(STDOUT_FILENO)) {
        send("\x1b[6n");
        decoder_expect_reply(decoder, Question::cursor_position, KeyClock::now());
    }
    run(decoder);
    leave_raw(terminal);
    return 0;
}
