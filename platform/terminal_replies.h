#pragma once
// The terminal's replies to the questions asked at start: where the cursor is (DSR 6), the
// cursor's shape (DECRQSS for DECSCUSR), kitty's keyboard flags (CSI ? u) and the cursor's
// colour (OSC 12 ?). They arrive among the keys; the key decoder hands each sequence or
// string that may be one to these routines, which take it as a reply (and keep what it
// tells) or leave it to be a key. Pure, like the decoder: the caller tells the time.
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

enum class Question : std::uint8_t { cursor_position, cursor_shape, kitty_flags, cursor_colour };

struct TerminalReplies {
    int reports_expected = 0;  // cursor reports asked for and not yet answered
    int strings_expected = 0;  // reply strings (DECRQSS, OSC 12) asked for and not yet come

    // The reply string being read: a device control string (ESC P ... ESC \) or an
    // operating system command (ESC ] ... BEL or ESC \), dropped up to its end.
    bool in_string = false;
    bool string_is_osc = false;
    std::string string_body;  // its first bytes, for the reply it holds

    // What the replies told.
    bool report_taken = false;  // a cursor report came that nobody has taken yet
    CursorReport report;
    int cursor_style = -1;        // the DECSCUSR shape a DECRQSS reply told; -1: none came
    int kitty_flags = -1;         // the flags a CSI ? flags u reply told; -1: none came
    std::string cursor_colour{};  // the colour an OSC 12 reply told, as told; empty: none came
};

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

// Takes a CSI sequence that arrived at `now` as a reply (the cursor report, kitty's flags);
// false when it is no reply, and may be a key.
bool replies_take_csi(TerminalReplies& replies, const CsiParts& csi, KeyClock::time_point now);

// Whether ESC and `introducer` ('P' or ']'), arriving at `now`, start a reply string; if so,
// the string is being read from then on.
bool replies_start_string(TerminalReplies& replies, char introducer, KeyClock::time_point now);

// Reads bytes of the reply string being read, up to its end; returns how many it took.
// When the bytes end in an ESC that may start the string's end, that ESC is left untaken
// and the string is still being read.
std::size_t replies_read_string(TerminalReplies& replies, std::string_view bytes);

// The reply string being read was cut short: it is dropped.
void replies_drop_string(TerminalReplies& replies);

// The last cursor report taken, if one came since the last call; clears it.
bool replies_take_cursor_report(TerminalReplies& replies, CursorReport& report);

}  // namespace zorble
