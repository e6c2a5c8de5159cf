// keyview: shows, for every read from the terminal, the bytes that came and the PC keys the
// key decoder makes of them. A developer's tool for finding out what a terminal sends.
// Quit with q q, or with Ctrl+C pressed twice.
//
// The terminal is opened as the program opens it (the terminal profile, raw mode, the
// keyboard with the control codes the line editor enters as text, the start's questions)
// and set up as the renderer sets it up (Alt sent as ESC,
// kitty's keys where told), so that the keys shown are the keys the program gets. At the
// end what the set-up changed is given back.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc_key.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_profile.h"

namespace zorble {
namespace {

// The terminal is in raw mode, output processing off: every line ends in CR LF.
constexpr const char* line_end = "\r\n";
constexpr std::size_t bytes_per_line = 16;  // autowrap is off: long reads are cut in lines

std::string hex(std::string_view bytes) {
    std::string text;
    char part[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % bytes_per_line == 0) text += std::string(line_end) + "     ";
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(bytes[i]));
        text += part;
    }
    return text;
}

// The keys whose character code below 32 (or 127) keyview names by the key, not by Ctrl.
struct NamedCode {
    std::uint8_t code;
    std::string_view name;
};
constexpr NamedCode named_codes[] = {
    {ctrl('G'), "Ctrl+G (a refused key)"},
    {ctrl('H'), "Backspace"},
    {ctrl('I'), "Tab"},
    {ctrl('M'), "Enter"},
    {ctrl('['), "Esc"},
    {ctrl('^'), "Ctrl+6"},
    {ctrl('_'), "Ctrl+-"},
    {127, "Ctrl+Backspace"},
};

std::string character_name(std::uint8_t code, bool utf8) {
    for (const NamedCode& named : named_codes) {
        if (named.code == code) return std::string(named.name);
    }
    if (code < 32) return "Ctrl+" + std::string(1, static_cast<char>('@' + code));
    std::string glyph = "'";
    append_cell_glyph(glyph, code, utf8);
    return glyph + "'";
}

std::string key_text(PcKey key, bool utf8) {
    char text[40];
    std::snprintf(text, sizeof text, "  character %02Xh scan %02Xh  ", key.character, key.scan);
    // Tested first, so that this key reaches neither the character names nor the scan names.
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
        // Any other key clears `last`, so q x q does not quit, nor does q followed by Ctrl+C. Keys
        // without a character are 0 as well, but `quit_key` keeps them from matching.
        last = quit_key ? key.character : 0;
        return twice;
    }
};

bool show_keys(std::deque<PcKey>& keys, bool utf8, QuitWatch& quit) {
    bool done = false;
    while (!keys.empty()) {
        const PcKey key = keys.front();
        keys.pop_front();
        std::printf("%s%s", key_text(key, utf8).c_str(), line_end);
        done = quit.seen(key) || done;
    }
    return done;
}

// A cursor report that comes after the start's wait for it ran out.
bool show_report(KeyDecoder& decoder) {
    CursorReport report;
    if (!decoder_take_cursor_report(decoder, report)) return false;
    std::printf("  (cursor report: row %d, column %d)%s", report.row, report.column, line_end);
    return true;
}

int poll_timeout(const KeyDecoder& decoder) {
    // -1 makes poll wait without limit, as there is no unfinished sequence to time out.
    if (!decoder_pending(decoder)) return -1;
    const auto left = decoder_deadline(decoder) - KeyClock::now();
    // Rounds up: with 0.4 ms left, a timeout of 0 would make `run` spin until the deadline. A
    // deadline already past gives 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

void run(KeyDecoder& decoder, int fd) {
    std::deque<PcKey> keys;
    QuitWatch quit;
    for (bool done = false; !done;) {
        std::fflush(stdout);
        pollfd in{fd, POLLIN, 0};
        const int ready = poll(&in, 1, poll_timeout(decoder));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (ready == 0) {
            decoder_tick(decoder, KeyClock::now(), keys);
            std::printf("after the wait:%s", line_end);
        } else {
            char buffer[256];
            const ssize_t count = read(fd, buffer, sizeof buffer);
            if (count <= 0) return;
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            std::printf("read %s%s", hex(bytes).c_str(), line_end);
            decoder_feed(decoder, bytes, KeyClock::now(), keys);
            const bool report = show_report(decoder);
            if (decoder_pending(decoder)) {
                std::printf("  (waiting for more)%s", line_end);
            } else if (keys.empty() && !report) {
                std::printf("  (no key)%s", line_end);
            }
        }
        done = show_keys(keys, decoder.utf8, quit);
    }
}

// The set-up the renderer makes at the program's start, sent at once; a signal end gives
// back what it changed, as the end of keyview does.
void set_up(TerminalDisplay& display, Display& record) {
    Frame first;
    const std::vector<Cell> blank(static_cast<std::size_t>(first.width * first.height));
    first.cells = blank.data();
    record.start(record.state, first);
    terminal_write(display.terminal, display.bytes);
    display.bytes.clear();
    terminal_set_restore(display.terminal, ledger_give_back_bytes(display.terminal.ledger));
}

void give_back(TerminalDisplay& display) {
    std::fflush(stdout);
    terminal_write(display.terminal, ledger_give_back_bytes(display.terminal.ledger));
    terminal_leave(display.terminal);
}

}  // namespace
}  // namespace zorble

int main() {
    using namespace zorble;
    if (!standard_input_is_terminal()) {
        std::fprintf(stderr, "keyview: standard input is not a terminal\n");
        return 1;
    }
    static TerminalDisplay display;
    Display record = terminal_display(display);
    DisplayOpening opening{.text_controls = line_editor_text_controls()};
    record.open(record.state, opening);
    Keyboard& keyboard = display.keyboard;
    if (keyboard.fd < 0) {
        give_back(display);
        std::fprintf(stderr, "keyview: the terminal cannot place its cursor: no keys are read\n");
        return 1;
    }
    set_up(display, record);
    const TerminalSurroundings surroundings = surroundings_now(display.terminal.screen_fd);
    std::printf("keyview: press keys; q q or Ctrl+C Ctrl+C quits.%s", line_end);
    std::printf("%s family; Esc waits %d ms; %s; st's keys %s; kitty's keys %s.%s",
                std::string(profile_family(surroundings)).c_str(),
                static_cast<int>(keyboard.decoder.escape_wait.count()),
                keyboard.decoder.utf8 ? "UTF-8" : "Latin-1",
                keyboard.decoder.st_keys ? "on" : "off", keyboard.decoder.kitty_keys ? "on" : "off",
                line_end);
    run(keyboard.decoder, keyboard.fd);
    give_back(display);
    return 0;
}
