#pragma once
// The key decoder: terminal bytes and the time they arrive in, PC keys out. Pure: it reads
// nothing and waits for nothing; the caller feeds it bytes and tells it the time.
//
// Every sequence the common terminals send for a key is known from one table; any other
// complete CSI or SS3 sequence, and any malformed or unfinished one, is swallowed without a
// key, so that no part of it is ever entered as text.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc_key.h"

namespace zorble {

using KeyClock = std::chrono::steady_clock;

struct CursorReport {
    int row = 0;
    int column = 0;
};

struct KeyDecoder {
    std::chrono::milliseconds escape_wait{50};  // how long a lone Esc waits for more bytes
    bool utf8 = true;  // typed bytes are UTF-8; off: every byte 128..255 is a Latin-1 character

    std::string held;                // bytes of an unfinished sequence or character
    KeyClock::time_point last_byte;  // when the last held byte arrived
    bool skipping = false;           // inside an overlong sequence: dropped to its final byte
    int reports_expected = 0;        // cursor reports asked for and not yet answered
    bool report_taken = false;       // a cursor report came that nobody has taken yet
    CursorReport report;
    bool kitty_keys = false;  // kitty's disambiguated keys are on: CSI P is F1, not st's Delete

    // Replies to the start's other questions. A device control string (ESC P ... ESC \) or
    // an operating system command (ESC ] ... BEL or ESC \) is swallowed whole while one is
    // expected; the replies come before the cursor report that was asked after them, so
    // that report ends the expectation.
    int strings_expected = 0;
    bool in_string = false;       // inside a reply string: dropped up to its end
    bool string_is_osc = false;   // the string is an operating system command (BEL ends it too)
    std::string string_body;      // its first bytes, for the reply it holds
    int cursor_style = -1;        // the DECSCUSR shape a DECRQSS reply told; -1: none came
    int kitty_flags = -1;         // the flags a CSI ? flags u reply told; -1: none came
    std::string cursor_colour{};  // the colour an OSC 12 reply told, as told; empty: none came
};

// Feeds bytes that arrived at `now`. Completed keys are appended to `keys`. Bytes held
// from before whose wait ran out by `now` are completed first, as decoder_tick does.
void decoder_feed(KeyDecoder& decoder, std::string_view bytes, KeyClock::time_point now,
                  std::deque<PcKey>& keys);

// Tells the decoder that no more bytes came until `now`: a lone Esc, or an unfinished
// sequence whose wait has run out, is completed (Esc as the Esc key; a sequence swallowed).
void decoder_tick(KeyDecoder& decoder, KeyClock::time_point now, std::deque<PcKey>& keys);

// Whether bytes are held that wait for more, and until when (time_point::max() when none).
bool decoder_pending(const KeyDecoder& decoder);
KeyClock::time_point decoder_deadline(const KeyDecoder& decoder);

// Asks the decoder to take the next ESC [ row ; column R as an answer to a cursor position
// request, not as a key. Answers that come after the asker gave up are swallowed too.
void decoder_expect_cursor_report(KeyDecoder& decoder);
// The last cursor report taken, if one came since the last call; clears it.
bool decoder_take_cursor_report(KeyDecoder& decoder, CursorReport& report);
// Asks the decoder to take a device control string or an operating system command as a
// reply (the cursor shape asked with DECRQSS, the cursor colour asked with OSC 12), up to
// the next cursor report; ESC P and ESC ] are Alt+P and Alt+] otherwise.
void decoder_expect_string_reply(KeyDecoder& decoder);

}  // namespace zorble
