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

unsigned bit(Question question) {
    return 1u << static_cast<unsigned>(question);
}

// Whether a reply to the question is taken now, as the table says.
bool due(const TerminalReplies& replies, const StartQuestion& row) {
    const Expectation& asked = expectation(replies, row.question);
    switch (row.taken) {
        case ReplyTaken::once:
            return asked.asked && !asked.answered;
        case ReplyTaken::always:
            return true;
    }
    return false;
}

// Whether the question's reply is still awaited at `now`, so that bytes that may begin it
// are held. kitty's flags, a CSI reply asked only of a terminal that answers in order, come
// before the cursor report asked after them, where the terminal has them; a reply string
// may still come after it.
bool awaited(const TerminalReplies& replies, const StartQuestion& row, KeyClock::time_point now) {
    const Expectation& asked = expectation(replies, row.question);
    if (!asked.asked || asked.answered || now >= asked.until) return false;
    return row.taken != ReplyTaken::always || row.reply.introducer != '[' ||
           !expectation(replies, Question::cursor_position).answered;
}

bool marker_fits(const ReplyForm& form, char marker) {
    return marker == form.marker || (marker == 0 && form.marker_optional);
}

bool csi_fits(const ReplyForm& form, const CsiParts& csi) {
    return form.introducer == '[' && csi.final == form.final && marker_fits(form, csi.marker) &&
           (form.fields == 0 || (csi.count >= form.fields && !csi.malformed));
}

// What a CSI reply tells.
void take_csi_value(TerminalReplies& replies, Question question, const CsiParts& csi) {
    if (question == Question::cursor_position) {
        replies.report = {csi.first, csi.second};
        replies.report_taken = true;
    } else if (question == Question::kitty_flags) {
        replies.kitty_flags = csi.first;
    }
}

// The question whose reply is a string after ESC and this introducer; nullptr: none.
const StartQuestion* string_question(char introducer) {
    for (const StartQuestion& row : start_questions) {
        if (row.reply.introducer == introducer && introducer != '[') return &row;
    }
    return nullptr;
}

// An operating system command may end in BEL as well as in ESC \.
bool ends_at_bel(Question question) {
    return start_question(question).reply.introducer == ']';
}

// How a string's body so far stands to the starts a reply's body may have.
StringStart body_start_of(const ReplyForm& form, std::string_view body) {
    StringStart found = StringStart::no_reply;
    for (std::string_view start : {form.body_start, form.refusal_start}) {
        if (start.empty()) continue;
        if (body.starts_with(start)) return StringStart::begun;
        if (start.starts_with(body)) found = StringStart::may_begin;
    }
    return found;
}

// ECMA-48's private markers, which stand first in a CSI sequence's parameters.
bool is_marker(char b) {
    return b >= '<' && b <= '?';
}

// Whether `bytes` (from an ESC, more than the ESC) may be the start of a reply of this
// form: its introducer, then for a CSI reply its marker (or none yet), digits and
// semicolons, and its final byte or nothing more; for a string, its body's start so far.
bool reply_begun(const ReplyForm& form, std::string_view bytes) {
    if (bytes[1] != form.introducer) return false;
    if (form.introducer != '[')
        return body_start_of(form, bytes.substr(2)) != StringStart::no_reply;
    std::size_t at = 2;
    const char marker = at < bytes.size() && is_marker(bytes[at]) ? bytes[at] : 0;
    if (marker != 0) ++at;
    while (at < bytes.size() && (is_digit(bytes[at]) || bytes[at] == ';'))
        ++at;
    const bool marker_may_come = marker == 0 && at == 2;
    if (!marker_fits(form, marker) && !marker_may_come) return false;
    return at == bytes.size() || bytes[at] == form.final;
}

// The questions whose replies `bytes` (from an ESC) may be the start of, as bits by Question.
unsigned replies_begun(std::string_view bytes) {
    if (bytes.size() == 1) return ~0u;
    unsigned begun = 0;
    for (const StartQuestion& row : start_questions) {
        if (reply_begun(row.reply, bytes)) begun |= bit(row.question);
    }
    return begun;
}

bool is_colour_name_byte(char b) {
    return is_digit(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == ':' ||
           b == '/' || b == '#' || b == '.';
}

// What a reply string tells, from the part of its body between the form's start and end:
// the colour as X names it (rgb:rrrr/gggg/bbbb, #rgb, a name), or the DECSCUSR shape.
void take_string_value(TerminalReplies& replies, Question question, std::string_view value) {
    if (question == Question::cursor_colour) {
        if (value.empty() || !std::all_of(value.begin(), value.end(), is_colour_name_byte)) return;
        replies.cursor_colour = value;
    } else if (question == Question::cursor_shape) {
        if (value.empty() || value.size() > 2 || !std::all_of(value.begin(), value.end(), is_digit))
            return;
        replies.cursor_style = std::stoi(std::string(value));
    }
}

void take_string_reply(TerminalReplies& replies) {
    replies.in_string = false;
    expectation(replies, replies.string_question).answered = true;
    const ReplyForm& form = start_question(replies.string_question).reply;
    std::string_view body = replies.string_body;
    if (body.size() >= max_string_body || !body.starts_with(form.body_start) ||
        body.size() < form.body_start.size() + form.body_end.size() ||
        !body.ends_with(form.body_end)) {
        return;
    }
    body.remove_prefix(form.body_start.size());
    body.remove_suffix(form.body_end.size());
    take_string_value(replies, replies.string_question, body);
}

}  // namespace

void replies_expect(TerminalReplies& replies, Question question, KeyClock::time_point asked) {
    expectation(replies, question) = {
        .asked = true, .answered = false, .until = asked + reply_bound};
}

const StartQuestion& start_question(Question question) {
    for (const StartQuestion& row : start_questions) {
        if (row.question == question) return row;
    }
    return start_questions[0];  // every question has its row
}

bool replies_take_csi(TerminalReplies& replies, const CsiParts& csi) {
    for (const StartQuestion& row : start_questions) {
        if (!csi_fits(row.reply, csi) || !due(replies, row)) continue;
        expectation(replies, row.question).answered = true;
        take_csi_value(replies, row.question, csi);
        return true;
    }
    return false;
}

bool replies_string_due(const TerminalReplies& replies, char introducer) {
    const StartQuestion* row = string_question(introducer);
    return row != nullptr && due(replies, *row);
}

StringStart replies_string_start(const TerminalReplies& replies, std::string_view bytes) {
    const StartQuestion* row = bytes.size() >= 2 ? string_question(bytes[1]) : nullptr;
    if (row == nullptr || !due(replies, *row)) return StringStart::no_reply;
    return body_start_of(row->reply, bytes.substr(2));
}

bool replies_start_string(TerminalReplies& replies, char introducer) {
    if (!replies_string_due(replies, introducer)) return false;
    replies.in_string = true;
    replies.string_question = string_question(introducer)->question;
    replies.string_body.clear();
    return true;
}

KeyClock::time_point replies_wait_until(const TerminalReplies& replies, std::string_view held,
                                        KeyClock::time_point since) {
    if (replies.in_string) return expectation(replies, replies.string_question).until;
    KeyClock::time_point latest = KeyClock::time_point::min();
    if (held.empty() || held[0] != esc) return latest;
    const unsigned begun = replies_begun(held);
    for (const StartQuestion& row : start_questions) {
        if ((begun & bit(row.question)) != 0 && awaited(replies, row, since))
            latest = std::max(latest, expectation(replies, row.question).until);
    }
    return latest;
}

// The string ends at ESC \ (or BEL, for an operating system command). An ESC with anything
// else after it is part of the string (tmux doubles the ESC of what it passes through).
std::size_t replies_read_string(TerminalReplies& replies, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char b = bytes[at];
        if (b == bel && ends_at_bel(replies.string_question)) {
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
