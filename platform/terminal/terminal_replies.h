#pragma once
// The terminal's replies to the questions asked at start: where the cursor is (DSR 6), the
// cursor's shape (DECRQSS for DECSCUSR), kitty's keyboard flags (CSI ? u) and the cursor's
// colour (OSC 12 ?). They arrive among the keys; the key decoder hands each sequence or
// string that may be one to these routines, which take it as a reply (and keep what it
// tells) or leave it to be a key. Pure, like the decoder: the caller tells the time.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorble {

using KeyClock = std::chrono::steady_clock;

struct CursorReport {
    int row = 0;
    int column = 0;
};

// How long after a question its reply is still awaited: a part of a reply that comes within
// this bound is held for the rest of it, however long the gaps; after it, the terminal is
// taken to have no answer, and bytes that could only begin a reply are keys again.
inline constexpr std::chrono::milliseconds reply_bound{1000};

enum class Question : std::uint8_t { cursor_position, cursor_shape, kitty_flags, cursor_colour };

// How a reply comes: ESC and its introducer, then for a CSI sequence ('[') its private
// marker, fields and final byte; for a string ('P' a device control string, ']' an operating
// system command) a body up to ESC \ (or BEL, for an operating system command).
struct ReplyForm {
    char introducer = '[';
    char marker = 0;               // CSI: the private marker it carries; 0: none
    bool marker_optional = false;  // CSI: it may come without its marker too
    char final = 0;                // CSI: its final byte
    int fields = 0;  // CSI: the fields it is read for, well formed; 0: none are required
    std::string_view body_start = {};     // string: how a body that tells something begins
    std::string_view body_end = {};       // string: and ends
    std::string_view refusal_start = {};  // string: how a refusal's body begins; empty: none
};

// When a reply is taken as the reply rather than as keys.
enum class ReplyTaken : std::uint8_t {
    once,    // from its question until it came, however late
    always,  // whenever it comes, asked or not, as often as it comes: no key sends it
};

// One of the start's questions: the bytes that ask it and the reply it gets.
struct StartQuestion {
    Question question;
    std::string_view bytes;
    ReplyTaken taken;
    ReplyForm reply;
};

// The start's questions, in the order they are asked: the cursor report last, so that a
// terminal answering in order has answered the others when it comes.
inline constexpr StartQuestion start_questions[] = {
    // DECRQSS for DECSCUSR: the cursor's shape, 1 $ r <shape> SP q (0 $ r: not understood).
    {.question = Question::cursor_shape,
     .bytes = "\x1bP$q q\x1b\\",
     .taken = ReplyTaken::always,
     .reply = {.introducer = 'P', .body_start = "1$r", .body_end = " q", .refusal_start = "0$r"}},
    // kitty's keyboard flags: CSI ? flags u.
    {.question = Question::kitty_flags,
     .bytes = "\x1b[?u",
     .taken = ReplyTaken::always,
     .reply = {.introducer = '[', .marker = '?', .final = 'u'}},
    // OSC 12 ?: the cursor's colour, 12 ; <colour> as X names it.
    {.question = Question::cursor_colour,
     .bytes = "\x1b]12;?\x1b\\",
     .taken = ReplyTaken::always,
     .reply = {.introducer = ']', .body_start = "12;"}},
    // DSR 6: the cursor's position, CSI row ; column R (with the marker ?, DECXCPR's form).
    {.question = Question::cursor_position,
     .bytes = "\x1b[6n",
     .taken = ReplyTaken::once,
     .reply =
         {.introducer = '[', .marker = '?', .marker_optional = true, .final = 'R', .fields = 2}},
};

// The table's row for a question.
const StartQuestion& start_question(Question question);

// What is known of one question: whether it was asked, whether its reply came, and the bound
// until which its replies are taken.
struct Expectation {
    bool asked = false;
    bool answered = false;
    KeyClock::time_point until{};
};

struct TerminalReplies {
    std::array<Expectation, 4> questions{};  // by Question

    // The reply string being read: a device control string (ESC P ... ESC \) or an
    // operating system command (ESC ] ... BEL or ESC \), dropped up to its end.
    bool in_string = false;
    Question string_question = Question::cursor_shape;  // the question it answers
    std::string string_body;                            // its first bytes, for the reply it holds

    // What the replies told.
    bool report_taken = false;  // a cursor report came that nobody has taken yet
    CursorReport report;
    int cursor_style = -1;        // the DECSCUSR shape a DECRQSS reply told; -1: none came
    int kitty_flags = -1;         // the flags a CSI ? flags u reply told; -1: none came
    std::string cursor_colour{};  // the colour an OSC 12 reply told, as told; empty: none came
};

// Which replies are taken, and for how long, the table says (ReplyTaken): the cursor report
// from its question until it comes, however late (a late one is never a key), and then its
// bytes are keys again, since a modified F3 sends the same; the reply strings and kitty's
// flags, which no key sends, whenever they come, complete, in any order and as often as they
// come (an ESC inside a string is part of it). A reply whose question is still awaited
// (asked, not answered, within its bound) may come in parts, with gaps longer than the Esc
// wait between them: bytes that may begin it (by its form in the table) are held until the
// bound (see replies_wait_until); so is a lone Esc, which may begin any of them, and which
// is the Esc key once the bound passed or a key other than a reply follows. The first byte
// that no reply can have at its place makes what was held keys at once: ESC P and a letter
// are Alt+P and the letter, since a DECRQSS reply's body begins 1 $ r or 0 $ r.

// The question was asked at `asked`: its reply is taken when it comes, not made keys.
void replies_expect(TerminalReplies& replies, Question question, KeyClock::time_point asked);

// A complete CSI sequence as the key decoder took it apart: its private marker, its final
// byte, the number of its fields and the first value of the first two.
struct CsiParts {
    char marker = 0;
    char final = 0;
    int count = 0;
    int first = 0;
    int second = 0;
    bool malformed = false;
};

// Takes a complete CSI sequence as a reply (the cursor report, kitty's flags); false when it
// is no reply, and may be a key.
bool replies_take_csi(TerminalReplies& replies, const CsiParts& csi);

// Whether ESC and `introducer` (a reply string's in the table: 'P' or ']') may start a reply
// string that is due.
bool replies_string_due(const TerminalReplies& replies, char introducer);

// How bytes from an ESC stand to a reply string that is due: its introducer and the start of
// its body (by its form in the table) have come, or may still come, or cannot.
enum class StringStart : std::uint8_t { begun, may_begin, no_reply };
StringStart replies_string_start(const TerminalReplies& replies, std::string_view bytes);
// Starts reading a reply string, when one is due (its ESC and introducer taken, the body's
// start still to read); false when not.
bool replies_start_string(TerminalReplies& replies, char introducer);

// Reads bytes of the reply string being read, up to its end; returns how many it took.
// When the bytes end in an ESC that may start the string's end, that ESC is left untaken
// and the string is still being read.
std::size_t replies_read_string(TerminalReplies& replies, std::string_view bytes);

// Until when bytes held since `since` (an unfinished sequence, from its ESC) may still become
// a reply that is awaited, or the reply string being read may still end; time_point::min()
// when they cannot.
KeyClock::time_point replies_wait_until(const TerminalReplies& replies, std::string_view held,
                                        KeyClock::time_point since);

// The reply string being read was cut short: it is dropped.
void replies_drop_string(TerminalReplies& replies);

// The last cursor report taken, if one came since the last call; clears it.
bool replies_take_cursor_report(TerminalReplies& replies, CursorReport& report);

}  // namespace zorble
