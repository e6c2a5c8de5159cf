#include "platform/terminal_replies.h"

#include <algorithm>

namespace zorble {
namespace {

constexpr char esc = 0x1B;
constexpr char bel = 0x07;
// The part of a reply string kept to read the reply in it.
constexpr std::size_t max_string_body = 32;

bool is_digit(char b) {
    return b >= '0' && b <= '9';
}

bool take_cursor_report(TerminalReplies& replies, const CsiParts& csi) {
    const bool report_form = csi.final == 'R' && (csi.marker == 0 || csi.marker == '?') &&
                             csi.count >= 2 && !csi.malformed;
    if (!report_form || replies.reports_expected == 0) return false;
    --replies.reports_expected;
    // The replies come before the cursor report that was asked after them.
    if (replies.reports_expected == 0) replies.strings_expected = 0;
    replies.report = {csi.first, csi.second};
    replies.report_taken = true;
    return true;
}

// kitty's answer to CSI ? u: the keyboard protocol's flags in force.
bool take_kitty_reply(TerminalReplies& replies, const CsiParts& csi) {
    if (csi.marker != '?' || csi.final != 'u') return false;
    replies.kitty_flags = csi.first;
    return true;
}

bool is_colour_name_byte(char b) {
    return is_digit(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == ':' ||
           b == '/' || b == '#' || b == '.';
}

// An OSC 12 reply: 12 ; <colour>, the colour as X names it (rgb:rrrr/gggg/bbbb, #rgb, a name).
void take_colour_reply(TerminalReplies& replies, std::string_view body) {
    if (!body.starts_with("12;") || body.size() >= max_string_body) return;
    std::string_view colour = body.substr(3);
    if (colour.empty() || !std::all_of(colour.begin(), colour.end(), is_colour_name_byte)) return;
    replies.cursor_colour = colour;
}

// A DECRQSS reply for DECSCUSR: 1 $ r <shape> SP q (0 $ r for a question not understood).
void take_shape_reply(TerminalReplies& replies, std::string_view body) {
    if (!body.starts_with("1$r") || !body.ends_with(" q")) return;
    std::string_view shape = body.substr(3, body.size() - 5);
    if (shape.empty() || shape.size() > 2 || !std::all_of(shape.begin(), shape.end(), is_digit))
        return;
    replies.cursor_style = std::stoi(std::string(shape));
}

void take_string_reply(TerminalReplies& replies) {
    replies.in_string = false;
    if (replies.strings_expected > 0) --replies.strings_expected;
    if (replies.string_is_osc) {
        take_colour_reply(replies, replies.string_body);
    } else {
        take_shape_reply(replies, replies.string_body);
    }
}

}  // namespace

void replies_expect(TerminalReplies& replies, Question question, KeyClock::time_point) {
    switch (question) {
        case Question::cursor_position:
            ++replies.reports_expected;
            break;
        case Question::cursor_shape:
        case Question::cursor_colour:
            ++replies.strings_expected;
            break;
        case Question::kitty_flags:  // its reply is taken whenever it comes
            break;
    }
}

bool replies_take_csi(TerminalReplies& replies, const CsiParts& csi, KeyClock::time_point) {
    return take_cursor_report(replies, csi) || take_kitty_reply(replies, csi);
}

bool replies_start_string(TerminalReplies& replies, char introducer, KeyClock::time_point) {
    if (replies.strings_expected == 0) return false;
    replies.in_string = true;
    replies.string_is_osc = introducer == ']';
    replies.string_body.clear();
    return true;
}

// The string ends at ESC \ (or BEL, for an operating system command). An ESC with anything
// else after it ends the string too, and starts what follows.
std::size_t replies_read_string(TerminalReplies& replies, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char b = bytes[at];
        if (b == bel && replies.string_is_osc) {
            take_string_reply(replies);
            return at + 1;
        }
        if (b != esc) {
            if (replies.string_body.size() < max_string_body) replies.string_body += b;
            continue;
        }
        if (at + 1 == bytes.size()) return at;
        if (bytes[at + 1] != '\\') {
            replies.in_string = false;
            return at;
        }
        take_string_reply(replies);
        return at + 2;
    }
    return bytes.size();
}

void replies_drop_string(TerminalReplies& replies) {
    replies.in_string = false;
}

bool replies_take_cursor_report(TerminalReplies& replies, CursorReport& report) {
    if (!replies.report_taken) return false;
    report = replies.report;
    replies.report_taken = false;
    return true;
}

}  // namespace zorble
