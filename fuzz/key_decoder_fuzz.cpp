// The key decoder, through its public routines only: terminal bytes and the times they
// arrive in, PC keys out.
//
// - However the bytes are split into reads, as long as no gap reaches the Esc wait and all
//   come within the bound of the replies expected, the keys are those of the bytes arriving
//   at once.
// - A complete control sequence (CSI or SS3, and the DCS and OSC strings of the replies
//   while replies are expected) gives at most one key, never its bytes as text: a character
//   after it comes out as itself.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pc_key.h"
#include "platform/terminal/key_decoder.h"

namespace zorble {
namespace {

using namespace std::chrono_literals;

constexpr auto escape_wait = 50ms;
constexpr auto long_after = 1s;  // far past any wait: everything held is completed
const KeyClock::time_point start{};

struct Keys {
    std::deque<PcKey> keys;
    bool report = false;
    CursorReport where;
    friend bool operator==(const Keys& a, const Keys& b) {
        return a.keys == b.keys && a.report == b.report &&
               (!a.report || (a.where.row == b.where.row && a.where.column == b.where.column));
    }
};

// The settings both decodings share, from the first byte of the input.
struct Settings {
    bool utf8;
    bool expect_report;
    std::uint8_t split_seed;
    bool st_keys;
};

KeyDecoder fresh_decoder(const Settings& settings) {
    KeyDecoder decoder;
    decoder.escape_wait = escape_wait;
    decoder.utf8 = settings.utf8;
    decoder.st_keys = settings.st_keys;
    if (settings.expect_report) {
        for (const StartQuestion& row : start_questions)
            decoder_expect_reply(decoder, row.question, start);
    }
    return decoder;
}

void finish(KeyDecoder& decoder, KeyClock::time_point now, Keys& out) {
    decoder_tick(decoder, now + long_after, out.keys);
    out.report = decoder_take_cursor_report(decoder, out.where);
}

Keys at_once(const Settings& settings, const std::string& bytes) {
    KeyDecoder decoder = fresh_decoder(settings);
    Keys out;
    decoder_feed(decoder, bytes, start, out.keys);
    finish(decoder, start, out);
    return out;
}

// Pieces of 1 to 8 bytes, each after a gap shorter than the Esc wait, all before the replies'
// bound; the decoder is also told the time just before each piece, as the keyboard does when
// its poll times out.
Keys split(const Settings& settings, const std::string& bytes) {
    constexpr std::chrono::milliseconds gaps[] = {0ms, 1ms, 10ms, 30ms, 49ms};
    KeyDecoder decoder = fresh_decoder(settings);
    Keys out;
    std::uint32_t state = settings.split_seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    KeyClock::time_point now = start;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 1 + next() % 8;
        auto gap = gaps[next() % std::size(gaps)];
        if (now + gap >= start + reply_bound) gap = 0ms;  // every reply within its bound
        if (at > 0 && gap > 0ms) {
            decoder_tick(decoder, now + gap - 1ms, out.keys);
            now += gap;
        }
        decoder_feed(decoder, std::string_view(bytes).substr(at, length), now, out.keys);
        at += length;
    }
    finish(decoder, now, out);
    return out;
}

// A complete sequence made of the input's bytes: the introducer, then parameter and
// intermediate bytes, then a final byte; or, while replies are expected, a DCS or OSC
// string as a reply begins, ended by ST. Two terminals' own forms are left out: '[' as the
// final byte (the Linux console's function keys are ESC [ [ and a letter) and '$' as an
// intermediate (rxvt-unicode's shifted keys end in it, as ESC [ 2 $ for Shift+Ins).
std::string complete_sequence(const std::uint8_t* data, std::size_t size, bool replies) {
    std::string sequence = "\x1b";
    std::uint8_t kind = size > 0 ? data[0] % (replies ? 4 : 2) : 0;
    sequence += "[OP]"[kind];
    std::size_t i = 1;
    if (kind >= 2) {
        // The body begins as the reply's form in the table says: any other byte there is a key.
        for (const StartQuestion& row : start_questions) {
            if (row.reply.introducer == sequence[1]) sequence += row.reply.body_start;
        }
        for (; i < size && i < 40; ++i)
            sequence += static_cast<char>(0x20 + data[i] % 0x5F);
        return sequence + "\x1b\\";
    }
    for (; i + 1 < size && i < 12 && data[i] < 0xC0; ++i)
        sequence += static_cast<char>(0x30 + data[i] % 0x10);  // parameters
    if (i + 1 < size && data[i] < 0x40) {
        char intermediate = static_cast<char>(0x20 + data[i++] % 0x10);
        sequence += intermediate == '$' ? '!' : intermediate;
    }
    char final_byte = static_cast<char>(0x40 + (i < size ? data[i] : 0) % 0x3F);
    if (final_byte == '[') final_byte = 'A';
    return sequence + final_byte;
}

void describe(const char* what, const std::string& bytes, const Keys& keys) {
    std::fprintf(stderr, "%s:", what);
    for (char c : bytes)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n  keys:");
    for (PcKey key : keys.keys)
        std::fprintf(stderr, " %d/%02x", key.character, key.scan);
    std::fprintf(stderr, "%s\n", keys.report ? " and a cursor report" : "");
}

void check_split_invariance(const Settings& settings, const std::string& bytes) {
    Keys whole = at_once(settings, bytes);
    Keys pieces = split(settings, bytes);
    if (whole == pieces) return;
    describe("at once", bytes, whole);
    describe("split", bytes, pieces);
    std::abort();
}

// The first field of a CSI sequence, as the decoder reads it (leading zeros and all).
int first_number(std::string_view sequence) {
    int number = 0;
    for (std::size_t at = 2; at < sequence.size() && sequence[at] >= '0' && sequence[at] <= '9';
         ++at)
        number = std::min(number * 10 + (sequence[at] - '0'), 9'999'999);
    return number;
}

// Whether a row of the decoder's table can give a key with a character, with any modifiers
// added to its own: a character row, or a named key whose PC key has one (Enter, Tab).
bool row_gives_character(const SequenceForm& row) {
    if (row.key == Key::character) return true;
    const Modifiers all = modifier::shift | modifier::alt | modifier::ctrl;
    for (Modifiers mods = 0; mods <= all; ++mods) {
        const std::optional<PcKey> key = pc_key_for(row.key, row.mods | mods);
        if (key && key->character != 0) return true;
    }
    return false;
}

bool table_gives_character(std::span<const SequenceForm> rows, char introducer, char final_byte) {
    return std::any_of(rows.begin(), rows.end(), [&](const SequenceForm& row) {
        return row.form.front() == introducer && row.form.back() == final_byte &&
               row_gives_character(row);
    });
}

// Whether a sequence can give a key with a character (rather than a scan code or nothing):
// the CSI-u code points and xterm's CSI 27;m;c~ form of them give any character; any other
// form only where a row of the decoder's table with its introducer and final byte gives one,
// and never the final byte itself as text. A reply string gives no key at all.
bool may_give_character(std::string_view sequence, PcKey key) {
    const char introducer = sequence[1];
    const char final_byte = sequence.back();
    if (introducer == '[' && final_byte == 'u') return true;
    if (introducer == '[' && final_byte == '~' && first_number(sequence) == 27 &&
        std::count(sequence.begin(), sequence.end(), ';') == 2)
        return true;
    if (key.character == static_cast<std::uint8_t>(final_byte)) return false;
    return table_gives_character(decoder_sequence_forms(), introducer, final_byte) ||
           table_gives_character(decoder_st_forms(), introducer, final_byte);
}

// The sequence gives at most one key, and a key with a character only where its form can.
bool keys_of_sequence_and_x(std::string_view sequence, const Keys& keys) {
    if (keys.keys.empty() || keys.keys.size() > 2 || !(keys.keys.back() == PcKey{'x', 0}))
        return false;
    if (keys.keys.size() == 1) return true;
    const PcKey first = keys.keys.front();
    return first.character == 0 || may_give_character(sequence, first);
}

void check_sequence_is_no_text(const Settings& settings, const std::uint8_t* data,
                               std::size_t size) {
    const std::string sequence = complete_sequence(data, size, settings.expect_report);
    const std::string bytes = sequence + "x";
    for (const Keys& keys : {at_once(settings, bytes), split(settings, bytes)}) {
        if (!keys_of_sequence_and_x(sequence, keys)) {
            describe("a sequence and x", bytes, keys);
            std::abort();
        }
    }
}

}  // namespace
}  // namespace zorble

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    zorble::Settings settings{(data[0] & 1) == 0, (data[0] & 2) != 0, data[0], (data[0] & 4) != 0};
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    zorble::check_split_invariance(settings, bytes);
    zorble::check_sequence_is_no_text(settings, data + 1, size - 1);
    return 0;
}
