/*
 * Converts between the bytes of an 8-bit terminal set and Unicode by way of small constant tables.
 * A locale's codeset name is normalised and looked up to choose a Codeset, and that value then
 * selects the rule by which codeset_character reads a byte. Drawing a cell goes the other way with
 * no reverse table: the cell's PC glyph is searched for among the set's upper 128 bytes, read
 * through the same function. No state is kept between calls.
 */
#include "platform/pc/codesets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

struct NamedSet {
    // An entry spelt any other way could not match, since codeset_named compares it with the
    // normalised name.
    std::string_view name;  // lower case, without '-', '_' and '.'
    Codeset set;
};

constexpr NamedSet set_names[] = {
    {"iso88591", Codeset::latin1},   {"latin1", Codeset::latin1},   {"l1", Codeset::latin1},
    {"iso885915", Codeset::latin9},  {"latin9", Codeset::latin9},   {"latin0", Codeset::latin9},
    {"koi8r", Codeset::koi8r},       {"cp437", Codeset::cp437},     {"ibm437", Codeset::cp437},
    {"437", Codeset::cp437},
};

// KOI8-R's bytes 128..255.
constexpr std::array<char16_t, 128> koi8r = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  // 0x80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  // 0x88
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  // 0x90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  // 0x98
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  // 0xA0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  // 0xA8
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  // 0xB0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  // 0xB8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  // 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  // 0xC8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  // 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  // 0xD8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  // 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  // 0xE8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  // 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  // 0xF8
};

// Where ISO-8859-15 differs from ISO-8859-1.
struct Difference {
    std::uint8_t byte;
    char16_t character;
};
// Searched before the Latin-1 rule, so 0xA4 gives U+20AC and not U+00A4.
constexpr Difference latin9_differences[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

constexpr char stand_in = '?';

std::string normalised(std::string_view name) {
    std::string plain;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.') continue;
        // tolower is undefined for a negative char, hence the cast of bytes from 128 up.
        plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return plain;
}

}  // namespace

Codeset codeset_named(std::string_view name) {
    const std::string plain = normalised(name);
    for (const NamedSet& named : set_names) {
        if (named.name == plain) return named.set;
    }
    return Codeset::ascii;
}

char32_t codeset_character(Codeset set, std::uint8_t byte) {
    if (byte < 0x80) return byte;
    switch (set) {
        case Codeset::latin1:
            // From 0xA0 up a Latin-1 byte equals its Unicode code.
            return byte >= 0xA0 ? byte : 0;
        case Codeset::latin9:
            for (const Difference& difference : latin9_differences) {
                if (difference.byte == byte) return difference.character;
            }
            return byte >= 0xA0 ? byte : 0;
        case Codeset::koi8r:
            return koi8r[byte - 0x80];
        case Codeset::cp437:
            return cp437_glyph(byte);
        case Codeset::ascii:
            break;
    }
    return 0;
}

void append_cell_glyph_in(std::string& out, std::uint8_t code, Codeset set) {
    if (code >= 0x20 && code < 0x7F) {
        out += static_cast<char>(code);
        return;
    }
    if (code == 0) {
        out += ' ';
        return;
    }
    const char32_t glyph = cp437_glyph(code);
    // Starting at 0x80 keeps control codes out of the output. Cell 20 has the glyph U+00B6, so
    // latin1 appends byte 0xB6. Cell 127 comes here too, to be looked up by its glyph and not sent
    // as DEL. Bytes without a character read as 0, which matches no glyph.
    for (int byte = 0x80; byte < 0x100; ++byte) {
        if (codeset_character(set, static_cast<std::uint8_t>(byte)) == glyph) {
            out += static_cast<char>(byte);
            return;
        }
    }
    out += stand_in;
}

}  // namespace zorble
