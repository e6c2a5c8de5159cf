#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

constexpr unsigned char esc = 0x1B;
// Longer than any key sequence a terminal sends; a longer one is dropped as garbage.
constexpr std::size_t max_sequence_length = 64;

// Modifier bits as the xterm modifier parameter counts them (the parameter is 1 + bits).
constexpr Modifiers shift = modifier::shift;
constexpr Modifiers alt = modifier::alt;
constexpr Modifiers ctrl = modifier::ctrl;

// A terminal key before it is made a PC key: a named key or a character, with modifiers.
struct TermKey {
    Key key = Key::character;
    char32_t character = 0;
    Modifiers mods = 0;
};

// ---- Terminal keys to PC keys ----------------------------------------------------------

// A typed character beyond ASCII: its CP437 code. A glyph below 32 that is not entered as
// text must not act as that control key.
PcKey typed_key(const KeyDecoder& decoder, char32_t c) {
    const int code = cp437_code_for(c);
    if (code < 0 || (code < 32 && !holds(decoder.text_controls, code))) return refused_key;
    return {static_cast<std::uint8_t>(code), 0};
}

std::optional<PcKey> pc_key(const KeyDecoder& decoder, const TermKey& key) {
    if (key.key != Key::character) return pc_key_for(key.key, key.mods);
    if (key.character >= 0x80 && (key.mods & (alt | ctrl)) == 0) {
        return typed_key(decoder, key.character);
    }
    return pc_key_for(key.character, key.mods);
}

// ---- The sequence table (its forms as key_decoder.h says) -------------------------------

// clang-format off
constexpr SequenceForm sequence_rows[] = {
    // Cursor keys: CSI in normal cursor-key mode, SS3 in application mode; the keypad's
    // centre key (CSI G on the Linux console).
    {"[A", Key::up}, {"[B", Key::down}, {"[C", Key::right}, {"[D", Key::left},
    {"OA", Key::up}, {"OB", Key::down}, {"OC", Key::right}, {"OD", Key::left},
    {"[H", Key::home}, {"[F", Key::end}, {"OH", Key::home}, {"OF", Key::end},
    {"[E", Key::centre}, {"OE", Key::centre}, {"[G", Key::centre},
    // rxvt-unicode: CSI a..d are the shifted cursor keys, SS3 a..d those with Ctrl.
    {"[a", Key::up, 0, shift}, {"[b", Key::down, 0, shift},
    {"[c", Key::right, 0, shift}, {"[d", Key::left, 0, shift},
    {"Oa", Key::up, 0, ctrl}, {"Ob", Key::down, 0, ctrl},
    {"Oc", Key::right, 0, ctrl}, {"Od", Key::left, 0, ctrl},
    {"[Z", Key::tab, 0, shift},
    // The editing keys: VT220 numbers (xterm, VTE, tmux, screen, PuTTY, the Linux console)
    // and rxvt-unicode's Home and End.
    {"[1~", Key::home}, {"[2~", Key::insert}, {"[3~", Key::del}, {"[4~", Key::end},
    {"[5~", Key::page_up}, {"[6~", Key::page_down}, {"[7~", Key::home}, {"[8~", Key::end},
    // F1 to F4: SS3 P..S (xterm and its heirs), CSI P..S with a modifier, CSI 11~..14~
    // (rxvt-unicode, PuTTY), ESC [ [ A..E (the Linux console, F5 included).
    {"OP", Key::f1}, {"OQ", Key::f2}, {"OR", Key::f3}, {"OS", Key::f4},
    {"[P", Key::f1}, {"[Q", Key::f2}, {"[R", Key::f3}, {"[S", Key::f4},
    {"[11~", Key::f1}, {"[12~", Key::f2}, {"[13~", Key::f3}, {"[14~", Key::f4},
    {"[[A", Key::f1}, {"[[B", Key::f2}, {"[[C", Key::f3}, {"[[D", Key::f4}, {"[[E", Key::f5},
    {"[15~", Key::f5}, {"[17~", Key::f6}, {"[18~", Key::f7}, {"[19~", Key::f8},
    {"[20~", Key::f9}, {"[21~", Key::f10}, {"[23~", Key::f11}, {"[24~", Key::f12},
    // F13 to F20, which rxvt-unicode and the Linux console send for Shift+F3 to Shift+F10.
    {"[25~", Key::f3, 0, shift}, {"[26~", Key::f4, 0, shift}, {"[28~", Key::f5, 0, shift},
    {"[29~", Key::f6, 0, shift}, {"[31~", Key::f7, 0, shift}, {"[32~", Key::f8, 0, shift},
    {"[33~", Key::f9, 0, shift}, {"[34~", Key::f10, 0, shift},
    // The keypad in application mode.
    {"OM", Key::enter}, {"OI", Key::tab}, {"OX", Key::character, '='},
    {"Oj", Key::character, '*'}, {"Ok", Key::character, '+'}, {"Ol", Key::character, ','},
    {"Om", Key::character, '-'}, {"On", Key::character, '.'}, {"Oo", Key::character, '/'},
    {"Op", Key::character, '0'}, {"Oq", Key::character, '1'}, {"Or", Key::character, '2'},
    {"Os", Key::character, '3'}, {"Ot", Key::character, '4'}, {"Ou", Key::character, '5'},
    {"Ov", Key::character, '6'}, {"Ow", Key::character, '7'}, {"Ox", Key::character, '8'},
    {"Oy", Key::character, '9'},
    // CSI-u code points (kitty, foot, xterm's other-keys forms) of the keys with a name;
    // every other code point is the character it names.
    {"[8u", Key::backspace}, {"[9u", Key::tab}, {"[13u", Key::enter}, {"[27u", Key::escape},
    {"[127u", Key::backspace}, {"[57361u", Key::print_screen}, {"[57362u", Key::pause},
    // kitty's keypad keys.
    {"[57399u", Key::character, '0'}, {"[57400u", Key::character, '1'},
    {"[57401u", Key::character, '2'}, {"[57402u", Key::character, '3'},
    {"[57403u", Key::character, '4'}, {"[57404u", Key::character, '5'},
    {"[57405u", Key::character, '6'}, {"[57406u", Key::character, '7'},
    {"[57407u", Key::character, '8'}, {"[57408u", Key::character, '9'},
    {"[57409u", Key::character, '.'}, {"[57410u", Key::character, '/'},
    {"[57411u", Key::character, '*'}, {"[57412u", Key::character, '-'},
    {"[57413u", Key::character, '+'}, {"[57414u", Key::enter},
    {"[57415u", Key::character, '='}, {"[57416u", Key::character, ','},
    {"[57417u", Key::left}, {"[57418u", Key::right}, {"[57419u", Key::up},
    {"[57420u", Key::down}, {"[57421u", Key::page_up}, {"[57422u", Key::page_down},
    {"[57423u", Key::home}, {"[57424u", Key::end}, {"[57425u", Key::insert},
    {"[57426u", Key::del}, {"[57427u", Key::centre},
};
// clang-format on

// st, with its keypad in the normal mode, sends the editing keys as editing commands. Taken
// only as whole sequences; with kitty's disambiguated keys CSI P is F1.
constexpr SequenceForm st_rows[] = {
    {"[4h", Key::insert},       {"[4l", Key::insert, 0, shift}, {"[L", Key::insert, 0, ctrl},
    {"[P", Key::del},           {"[2K", Key::del, 0, shift},    {"[M", Key::del, 0, ctrl},
    {"[K", Key::end, 0, shift}, {"[J", Key::end, 0, ctrl},      {"[2J", Key::home, 0, shift},
};

std::optional<TermKey> st_key(std::string_view form) {
    for (const SequenceForm& row : st_rows) {
        if (row.form == form) return TermKey{row.key, row.character, row.mods};
    }
    return std::nullopt;
}

std::optional<TermKey> table_key(std::string_view form, int mods) {
    for (const SequenceForm& row : sequence_rows) {
        if (row.form == form) return TermKey{row.key, row.character, row.mods | mods};
    }
    return std::nullopt;
}

// ---- Sequences -------------------------------------------------------------------------

bool is_digit(unsigned char b) {
    return b >= '0' && b <= '9';
}
bool is_final(unsigned char b) {
    return b >= 0x40 && b <= 0x7E;
}
bool is_parameter(unsigned char b) {
    return b >= 0x20 && b <= 0x3F;
}
bool is_marker(unsigned char b) {
    return b == '<' || b == '=' || b == '>' || b == '?';
}

// rxvt-unicode ends its shifted editing and function keys in '$' (ESC [ 2 $), which is an
// intermediate byte elsewhere; after nothing but the key number it is the final byte.
bool ends_rxvt_form(std::string_view rest, std::size_t at) {
    if (rest[1] != '[' || rest[at] != '$' || at == 2) return false;
    const std::string_view number = rest.substr(2, at - 2);
    return std::all_of(number.begin(), number.end(), [](char b) { return is_digit(b); });
}

enum class ScanEnd { complete, incomplete, aborted, overlong };

struct Scan {
    ScanEnd end;
    std::size_t length;  // bytes of the sequence, or those before the byte that broke it
};

// `rest` starts with ESC and the introducer, '[' or 'O'.
Scan scan_sequence(std::string_view rest) {
    std::size_t at = 2;
    if (rest[1] == '[' && at < rest.size() && rest[at] == '[') ++at;  // ESC [ [ A
    for (; at < rest.size(); ++at) {
        if (at >= max_sequence_length) return {ScanEnd::overlong, at};
        const auto b = static_cast<unsigned char>(rest[at]);
        if (is_final(b) || ends_rxvt_form(rest, at)) return {ScanEnd::complete, at + 1};
        if (!is_parameter(b)) return {ScanEnd::aborted, at};
    }
    return {ScanEnd::incomplete, at};
}

// A complete sequence taken apart: up to four ';' fields of up to three ':' values each.
struct Sequence {
    char introducer = '[';
    char marker = 0;  // a private marker, or '[' for the Linux console's ESC [ [ forms
    char final = 0;
    int count = 0;                               // number of fields
    std::array<std::array<int, 3>, 4> fields{};  // empty values are 0
    bool malformed = false;
};

void add_digit(int& value, unsigned char digit) {
    value = std::min(value * 10 + (digit - '0'), 9'999'999);
}

Sequence parse_sequence(std::string_view sequence) {
    Sequence s;
    s.introducer = sequence[1];
    s.final = sequence.back();
    std::string_view body = sequence.substr(2, sequence.size() - 3);
    if (!body.empty() && (is_marker(body[0]) || (s.introducer == '[' && body[0] == '['))) {
        s.marker = body[0];
        body.remove_prefix(1);
    }
    if (body.empty()) return s;
    std::size_t field = 0;
    std::size_t value = 0;
    s.count = 1;
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (is_digit(b)) {
            if (field < s.fields.size() && value < s.fields[field].size())
                add_digit(s.fields[field][value], b);
        } else if (b == ';') {
            ++field;
            value = 0;
            ++s.count;
        } else if (b == ':') {
            ++value;
        } else {
            s.malformed = true;  // intermediates, or a marker out of place
        }
    }
    return s;
}

int modifier_bits(int parameter) {
    if (parameter <= 1) return 0;
    const int bits = parameter - 1;
    // Meta, super and hyper count as Alt; the Caps Lock and Num Lock bits are dropped.
    const bool any_alt = (bits & (alt | 8 | 16 | 32)) != 0;
    return (bits & (shift | ctrl)) | (any_alt ? alt : 0);
}

int rxvt_suffix_mods(char final) {
    switch (final) {
        case '$':
            return shift;
        case '^':
            return ctrl;
        case '@':
            return ctrl | shift;
        default:
            return 0;
    }
}

bool is_numbered(char final) {
    return final == '~' || final == 'u' || rxvt_suffix_mods(final) != 0;
}

// A CSI-u code point (or xterm's CSI 27;m;c~) with no row of its own: a typed character.
std::optional<TermKey> code_point_key(int code, int mods) {
    const bool private_use = code >= 0xE000 && code < 0xF900;  // kitty's other function keys
    const bool surrogate = code >= 0xD800 && code < 0xE000;
    if (code < 32 || code == 127 || code > 0x10FFFF || private_use || surrogate)
        return std::nullopt;
    return TermKey{Key::character, static_cast<char32_t>(code), mods};
}

std::optional<TermKey> numbered_key(const Sequence& s) {
    int number = s.fields[0][0];
    int modifier = s.fields[1][0];
    char final = s.final;
    if (final == '~' && number == 27 && s.count == 3) {  // xterm: CSI 27 ; m ; c ~
        number = s.fields[2][0];
        final = 'u';
    } else if (s.count > (final == 'u' ? 3 : final == '~' ? 2 : 1)) {
        return std::nullopt;
    }
    if (final == 'u' && s.fields[1][1] == 3) return std::nullopt;  // kitty: a key let go
    int mods = final == '~' || final == 'u' ? modifier_bits(modifier) : rxvt_suffix_mods(final);
    const int shifted_code = s.fields[0][1];  // kitty's shifted key, when it reports one
    if (final == 'u' && (mods & shift) && shifted_code > 0) {
        number = shifted_code;
        mods &= ~shift;
    }
    const char end = final == 'u' ? 'u' : '~';
    std::string form(1, s.introducer);
    form += std::to_string(number);
    form += end;
    if (auto key = table_key(form, mods)) return key;
    if (end == 'u') return code_point_key(number, mods);
    return std::nullopt;
}

std::optional<TermKey> lettered_key(const Sequence& s) {
    // CSI D, CSI 1;5D, and the older CSI 5D and SS3 5D with the modifier alone.
    if (s.count > 2 || (s.count == 2 && s.fields[0][0] > 1)) return std::nullopt;
    if (s.marker == '[' && s.count != 0) return std::nullopt;
    const int mods = s.count == 0 ? 0 : modifier_bits(s.fields[s.count - 1][0]);
    std::string form(1, s.introducer);
    if (s.marker == '[') form += '[';
    form += s.final;
    return table_key(form, mods);
}

// A CSI sequence that is a reply to one of the start's questions.
bool take_reply(KeyDecoder& decoder, const Sequence& s) {
    if (s.introducer != '[') return false;
    const CsiParts parts{s.marker, s.final, s.count, s.fields[0][0], s.fields[1][0], s.malformed};
    return replies_take_csi(decoder.replies, parts);
}

std::optional<TermKey> sequence_key(KeyDecoder& decoder, std::string_view sequence) {
    if (decoder.st_keys && !decoder.kitty_keys) {
        if (auto key = st_key(sequence.substr(1))) return key;
    }
    const Sequence s = parse_sequence(sequence);
    if (take_reply(decoder, s) || s.malformed) return std::nullopt;
    if (s.marker != 0 && s.marker != '[') return std::nullopt;
    if (s.introducer == '[' && s.marker == 0 && is_numbered(s.final)) return numbered_key(s);
    return lettered_key(s);
}

// ---- Bytes -----------------------------------------------------------------------------

struct Parsed {
    std::size_t length = 0;      // bytes taken; 0: the bytes to hand end too early
    std::optional<TermKey> key;  // none: the bytes are swallowed
};

TermKey byte_key(unsigned char b) {
    switch (b) {
        case 8:
        case 127:
            return {Key::backspace};
        case 9:
            return {Key::tab};
        case 13:
            return {Key::enter};
        case esc:
            return {Key::escape};
        default:
            return {Key::character, b};
    }
}

TermKey with_alt(TermKey key) {
    key.mods |= alt;
    return key;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The bytes a lead byte starts by its form alone, the old 5- and 6-byte forms included;
// 0 for a byte that starts nothing (a continuation byte, FE, FF).
std::size_t utf8_form_length(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xF8 && lead <= 0xFB) return 5;
    if (lead >= 0xFC && lead <= 0xFD) return 6;
    return 0;
}

// Whether a complete form is a character: no overlong form, no surrogate, nothing beyond
// U+10FFFF, no 5- or 6-byte form.
bool valid_utf8(char32_t code, std::size_t length) {
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 4 || code < least[length] || code > 0x10FFFF) return false;
    return code < 0xD800 || code > 0xDFFF;
}

// What no PC key is: a malformed character is one refused key.
constexpr char32_t no_character = 0xFFFD;

// A byte 128..255 without UTF-8: the character of the typed set, Latin-1 where the set is
// not known; a byte the set has no character for is no PC key.
Parsed decode_eight_bit(const KeyDecoder& decoder, unsigned char byte) {
    const Codeset set = decoder.codeset == Codeset::ascii ? Codeset::latin1 : decoder.codeset;
    const char32_t character = codeset_character(set, byte);
    return {1, TermKey{Key::character, character != 0 ? character : byte}};
}

// A byte 128..255 and what follows. A lead byte followed by its continuation bytes is one
// character, or one refused key where the form is malformed. A byte that starts nothing,
// or a lead byte whose form a byte breaks or that never completes, is the Latin-1
// character of that value.
Parsed decode_high(const KeyDecoder& decoder, std::string_view rest, bool timed_out) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (!decoder.utf8) return decode_eight_bit(decoder, lead);
    const Parsed latin1{1, TermKey{Key::character, lead}};
    const std::size_t length = utf8_form_length(lead);
    if (length == 0) return latin1;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t at = 1; at < length; ++at) {
        if (at >= rest.size()) return timed_out ? latin1 : Parsed{};
        const auto b = static_cast<unsigned char>(rest[at]);
        if (!is_continuation(b)) return latin1;
        code = (code << 6) | (b & 0x3F);
    }
    if (!valid_utf8(code, length)) code = no_character;
    return {length, TermKey{Key::character, code}};
}

// Whether the held bytes begin with a lead byte (after Alt's ESC) still waiting for its
// continuation.
bool holds_unfinished_character(const KeyDecoder& decoder) {
    const std::string_view held = decoder.held;
    const std::size_t at = !held.empty() && held[0] == '\x1b' ? 1 : 0;
    return decoder.utf8 && at < held.size() &&
           utf8_form_length(static_cast<unsigned char>(held[at])) > 0;
}

Parsed decode_sequence(KeyDecoder& decoder, std::string_view rest, bool timed_out) {
    const Scan scan = scan_sequence(rest);
    switch (scan.end) {
        case ScanEnd::complete:
            return {scan.length, sequence_key(decoder, rest.substr(0, scan.length))};
        case ScanEnd::overlong:
            decoder.skipping = true;
            return {scan.length, std::nullopt};
        case ScanEnd::incomplete:
            if (!timed_out) return {};
            break;
        case ScanEnd::aborted:
            break;
    }
    // ESC [ or ESC O with nothing that continues it was Alt+[ or Alt+O.
    if (scan.length == 2) return {2, with_alt(byte_key(static_cast<unsigned char>(rest[1])))};
    return {scan.length, std::nullopt};
}

// ESC ESC: Alt with a key whose sequence follows (rxvt-unicode), or Esc pressed twice.
Parsed decode_double_escape(KeyDecoder& decoder, std::string_view rest, bool timed_out) {
    if (rest.size() == 2 && !timed_out) return {};
    if (rest.size() == 2 || (rest[2] != '[' && rest[2] != 'O')) return {1, byte_key(esc)};
    Parsed inner = decode_sequence(decoder, rest.substr(1), timed_out);
    if (inner.length == 0) return {};
    if (inner.key) inner.key = with_alt(*inner.key);
    inner.length += 1;
    return inner;
}

Parsed decode_escape(KeyDecoder& decoder, std::string_view rest, bool timed_out) {
    if (rest.size() == 1) return timed_out ? Parsed{1, byte_key(esc)} : Parsed{};
    const auto next = static_cast<unsigned char>(rest[1]);
    if (next == '[' || next == 'O') return decode_sequence(decoder, rest, timed_out);
    if (next == esc) return decode_double_escape(decoder, rest, timed_out);
    // A reply string's introducer (the table of the start's questions says which) and its
    // body's start; a byte that no reply can have there makes them keys at once.
    switch (replies_string_start(decoder.replies, rest)) {
        case StringStart::begun:
            replies_start_string(decoder.replies, static_cast<char>(next));
            return {2, std::nullopt};
        case StringStart::may_begin:
            if (!timed_out) return {};
            break;
        case StringStart::no_reply:
            break;
    }
    if (next >= 0x80) {
        // Alt with a character outside ASCII: the PC keyboard has no such key.
        const Parsed character = decode_high(decoder, rest.substr(1), timed_out);
        if (character.length == 0) return {};
        return {character.length + 1, std::nullopt};
    }
    return {2, with_alt(byte_key(next))};
}

Parsed decode_next(KeyDecoder& decoder, std::string_view rest, bool timed_out) {
    const auto b = static_cast<unsigned char>(rest[0]);
    if (b == esc) return decode_escape(decoder, rest, timed_out);
    if (b >= 0x80) return decode_high(decoder, rest, timed_out);
    return {1, byte_key(b)};
}

// Drops the rest of an overlong sequence, up to its final byte; a byte that cannot be
// part of a sequence ends it too and is decoded as usual.
std::size_t skip_overlong(KeyDecoder& decoder, std::string_view rest) {
    for (std::size_t at = 0; at < rest.size(); ++at) {
        const auto b = static_cast<unsigned char>(rest[at]);
        if (!is_parameter(b) && !is_final(b)) {
            decoder.skipping = false;
            return at;
        }
        if (is_final(b)) {
            decoder.skipping = false;
            return at + 1;
        }
    }
    return rest.size();
}

void decode_held(KeyDecoder& decoder, bool timed_out, std::deque<PcKey>& keys) {
    const std::string_view held = decoder.held;
    std::size_t taken = 0;
    while (taken < held.size()) {
        const std::string_view rest = held.substr(taken);
        if (decoder.replies.in_string) {
            const std::size_t skipped = replies_read_string(decoder.replies, rest);
            if (skipped == 0 && decoder.replies.in_string) break;
            taken += skipped;
            continue;
        }
        if (decoder.skipping) {
            taken += skip_overlong(decoder, rest);
            continue;
        }
        const Parsed parsed = decode_next(decoder, rest, timed_out);
        if (parsed.length == 0) break;
        taken += parsed.length;
        if (!parsed.key) continue;
        if (const std::optional<PcKey> key = pc_key(decoder, *parsed.key)) keys.push_back(*key);
    }
    decoder.held.erase(0, taken);
}

// An Esc kept past its wait only because a reply was due is the Esc key when what comes
// after it starts neither a reply nor a sequence (whose rest was held up on the way).
void complete_escape_kept_for_a_reply(KeyDecoder& decoder, std::string_view bytes,
                                      KeyClock::time_point now, std::deque<PcKey>& keys) {
    if (decoder.held != "\x1b" || decoder.replies.in_string) return;
    if (now < decoder.last_byte + decoder.escape_wait) return;
    const char next = bytes.front();
    if (next == '[' || next == 'O') return;
    if (replies_string_due(decoder.replies, next)) return;
    decode_held(decoder, true, keys);
}

}  // namespace

std::span<const SequenceForm> decoder_sequence_forms() {
    return sequence_rows;
}

std::span<const SequenceForm> decoder_st_forms() {
    return st_rows;
}

void decoder_feed(KeyDecoder& decoder, std::string_view bytes, KeyClock::time_point now,
                  std::deque<PcKey>& keys) {
    decoder_tick(decoder, now, keys);
    if (bytes.empty()) return;
    complete_escape_kept_for_a_reply(decoder, bytes, now, keys);
    decoder.held.append(bytes);
    decoder.last_byte = now;
    decode_held(decoder, false, keys);
}

void decoder_tick(KeyDecoder& decoder, KeyClock::time_point now, std::deque<PcKey>& keys) {
    if (!decoder_pending(decoder) || now < decoder_deadline(decoder)) return;
    if (decoder.replies.in_string) {  // a reply cut short: its held ESC goes with it
        replies_drop_string(decoder.replies);
        decoder.held.clear();
    }
    decode_held(decoder, true, keys);
    decoder.skipping = false;
}

// Bytes that may begin a reply still due wait for the rest of it up to the reply's bound,
// however long the gaps: the Esc wait must not cut a reply into keys.
KeyClock::time_point decoder_deadline(const KeyDecoder& decoder) {
    if (!decoder_pending(decoder)) return KeyClock::time_point::max();
    // A lead byte is no key on its own: its continuation, over a slow link, may come as late
    // as a reply; a byte that cannot continue it ends the wait at once.
    if (holds_unfinished_character(decoder)) return decoder.last_byte + reply_bound;
    return std::max(decoder.last_byte + decoder.escape_wait,
                    replies_wait_until(decoder.replies, decoder.held, decoder.last_byte));
}

void decoder_expect_reply(KeyDecoder& decoder, Question question, KeyClock::time_point asked) {
    replies_expect(decoder.replies, question, asked);
}

bool decoder_take_cursor_report(KeyDecoder& decoder, CursorReport& report) {
    return replies_take_cursor_report(decoder.replies, report);
}

}  // namespace zorble
