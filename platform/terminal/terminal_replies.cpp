#include "platform/terminal/terminal_replies.h"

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

Expectation& expectation(TerminalReplies& replies, Question question) {
    return replies.questions[static_cast<std::size_t>(question)];
}

const Expectation& expectation(const TerminalReplies& replies, Question question) {
    return replies.questions[static_cast<std::size_t>(question)];
}

// Whether the question's reply is still awaited at `now`. kitty's flags, where the terminal
// has them, come before the cursor report asked after them.
bool awaited(const TerminalReplies& replies, Question question, KeyClock::time_point now) {
    const Expectation& asked = expectation(replies, question);
    if (!asked.asked || asked.answered || now >= asked.until) return false;
    return question != Question::kitty_flags ||
           !expectation(replies, Question::cursor_position).answered;
}

bool take_cursor_report(TerminalReplies& replies, const CsiParts& csi) {
    const bool report_form = csi.final == 'R' && (csi.marker == 0 || csi.marker == '?') &&
                             csi.count >= 2 && !csi.malformed;
    Expectation& position = expectation(replies, Question::cursor_position);
    if (!report_form || !position.asked || position.answered) return false;
    position.answered = true;
    replies.report = {csi.first, csi.second};
    replies.report_taken = true;
    return true;
}

// kitty's answer to CSI ? u: the keyboard protocol's flags in force.
bool take_kitty_reply(TerminalReplies& replies, const CsiParts& csi) {
    if (csi.marker != '?' || csi.final != 'u') return false;
    expectation(replies, Question::kitty_flags).answered = true;
    replies.kitty_flags = csi.first;
    return true;
}

Question string_question(char introducer) {
    return introducer == ']' ? Question::cursor_colour : Question::cursor_shape;
}

Question string_being_read(const TerminalReplies& replies) {
    return replies.string_is_osc ? Question::cursor_colour : Question::cursor_shape;
}

// The questions whose replies `bytes` (from an ESC) may be the start of, as bits by Question.
unsigned replies_begun(std::string_view bytes) {
    auto bit = [](Question question) { return 1u << static_cast<unsigned>(question); };
    if (bytes.size() == 1) return ~0u;
    if (bytes[1] == 'P' || bytes[1] == ']') return bit(string_question(bytes[1]));
    if (bytes[1] != '[') return 0;
    std::size_t at = 2;
    const bool marked = at < bytes.size() && bytes[at] == '?';
    if (marked) ++at;
    while (at < bytes.size() && (is_digit(bytes[at]) || bytes[at] == ';'))
        ++at;
    const unsigned kitty = marked || at == 2 ? bit(Question::kitty_flags) : 0;
    if (at == bytes.size()) return bit(Question::cursor_position) | kitty;
    if (bytes[at] == 'R') return bit(Question::cursor_position);
    return bytes[at] == 'u' ? kitty : 0;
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
    expectation(replies, string_being_read(replies)).answered = true;
    if (replies.string_is_osc) {
        take_colour_reply(replies, replies.string_body);
    } else {
        take_shape_reply(replies, replies.string_body);
    }
}

}  // namespace

void replies_expect(TerminalReplies& replies, Question question, KeyClock::time_point asked) {
    expectation(replies, question) = {
        .asked = true, .answered = false, .until = asked + reply_bound};
}

bool replies_take_csi(TerminalReplies& replies, const CsiParts& csi) {
    return take_cursor_report(replies, csi) || take_kitty_reply(replies, csi);
}

bool replies_string_due(const TerminalReplies& replies, char introducer, KeyClock::time_point now) {
    const Expectation& asked = expectation(replies, string_question(introducer));
    return asked.asked && now < asked.until;
}

bool replies_start_string(TerminalReplies& replies, char introducer, KeyClock::time_point now) {
    if (!replies_string_due(replies, introducer, now)) return false;
    replies.in_string = true;
    replies.string_is_osc = introducer == ']';
    replies.string_body.clear();
    return true;
}

KeyClock::time_point replies_wait_until(const TerminalReplies& replies, std::string_view held,
                                        KeyClock::time_point since) {
    if (replies.in_string) {
        return expectation(replies, string_being_read(replies)).until;
    }
    KeyClock::time_point latest = KeyClock::time_point::min();
    if (held.empty() || held[0] != esc) return latest;
    const unsigned begun = replies_begun(held);
    for (std::size_t at = 0; at < replies.questions.size(); ++at) {
        const auto question = static_cast<Question>(at);
        if ((begun & (1u << at)) != 0 && awaited(replies, question, since))
            latest = std::max(latest, replies.questions[at].until);
    }
    return latest;
}

// The string ends at ESC \ (or BEL, for an operating system command). An ESC with anything
// else after it is part of the string (tmux doubles the ESC of what it passes through).
std::size_t replies_read_string(TerminalReplies& replies, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char b = bytes[at];
        if (b == bel && replies.string_is_osc) {
            take_string_reply(replies);
            return at + 1;
        }
        if (b == esc && at + 1 == bytes.size()) return at;  // it may start the end
        if (b == esc && bytes[at + 1] == '\\') {
            take_string_reply(replies);
            return at + 2;
        }
        if (replies.string_body.size() < max_string_body) replies.string_body += b;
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
