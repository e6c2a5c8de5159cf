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
#include <span>
#include <string>
#include <string_view>

#include "platform/pc/codesets.h"
#include "platform/pc/pc_key.h"
#include "platform/terminal/terminal_replies.h"

namespace zorble {

struct KeyDecoder {
    std::chrono::milliseconds escape_wait{50};  // how long a lone Esc waits for more bytes
    bool utf8 = true;  // typed bytes are UTF-8; off: every byte 128..255 is a character of
    Codeset codeset = Codeset::latin1;  // this set (Latin-1 where the set is not known)

    std::string held;                // bytes of an unfinished sequence or character
    KeyClock::time_point last_byte;  // when the last held byte arrived
    bool skipping = false;           // inside an overlong sequence: dropped to its final byte
    bool kitty_keys = false;  // kitty's disambiguated keys are on: CSI P is F1, not st's Delete
    bool st_keys = false;     // st's own keys (ESC[P Delete, ESC[4h Insert) are taken
    // The codes below 32 that a typed glyph may give (the line editor's, handed over when
    // the display opens); a glyph with another is refused, never that control key.
    ControlCodes text_controls = 0;
    TerminalReplies replies;  // the replies to the start's questions, taken apart from the keys
};

// Feeds bytes that arrived at `now`. Completed keys are appended to `keys`. Bytes held
// from before whose wait ran out by `now` are completed first, as decoder_tick does.
void decoder_feed(KeyDecoder& decoder, std::string_view bytes, KeyClock::time_point now,
                  std::deque<PcKey>& keys);

// Tells the decoder that no more bytes came until `now`: a lone Esc, or an unfinished
// sequence whose wait has run out, is completed (Esc as the Esc key; a sequence swallowed).
void decoder_tick(KeyDecoder& decoder, KeyClock::time_point now, std::deque<PcKey>& keys);

// Whether bytes are held that wait for more, and until when (time_point::max() when none).
// Inline: the keyboard asks it several times for every key.
inline bool decoder_pending(const KeyDecoder& decoder) {
    return !decoder.held.empty() || decoder.skipping || decoder.replies.in_string;
}
KeyClock::time_point decoder_deadline(const KeyDecoder& decoder);

// The decoder's table of key sequences, for the checks that hold the decoder to it. A form
// is the introducer ('[' for CSI, 'O' for SS3) and the final byte; numbered forms carry their
// key number and end in '~' (or 'u' for the code points of the CSI-u forms). The xterm
// modifier parameter (CSI 1;5D, CSI 15;2~, CSI 97;5u) is left out of the form and added to
// the row's own modifiers.
struct SequenceForm {
    std::string_view form;
    Key key;
    char32_t character = 0;  // the character of a Key::character row
    Modifiers mods = 0;      // the modifiers the form itself carries (rxvt's CSI a is Shift+Up)
};
std::span<const SequenceForm> decoder_sequence_forms();
// st's forms of the editing keys, taken only as whole sequences and not with kitty's keys.
std::span<const SequenceForm> decoder_st_forms();

// Asks the decoder to take the reply to a question asked of the terminal at `asked` as that
// reply, not as keys (see TerminalReplies).
void decoder_expect_reply(KeyDecoder& decoder, Question question, KeyClock::time_point asked);
// The last cursor report taken, if one came since the last call; clears it.
bool decoder_take_cursor_report(KeyDecoder& decoder, CursorReport& report);

}  // namespace zorble
