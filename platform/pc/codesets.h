#pragma once
// The 8-bit character sets a terminal may show where the locale is not UTF-8: each set's
// characters as Unicode, the PC glyphs shown in the set, and typed bytes of the set taken
// back to characters.
#include <cstdint>
#include <string>
#include <string_view>

namespace zorble {

enum class Codeset : std::uint8_t {
    ascii,   // any set not known here: printable ASCII, and a stand-in for the rest
    latin1,  // ISO-8859-1
    latin9,  // ISO-8859-15
    koi8r,   // KOI8-R
    cp437,   // the PC's own set
};

// The set of a codeset name as locales and nl_langinfo spell it (ISO-8859-1, ISO8859-15,
// iso885915, KOI8-R, CP437, IBM437, ...); ascii for any other.
Codeset codeset_named(std::string_view name);

// The Unicode character of a byte 128..255 in the set; 0 where the byte is none (a C1
// control of the ISO sets, or any such byte in ascii).
char32_t codeset_character(Codeset set, std::uint8_t byte);

// Appends what a terminal of the set shows for a cell code: printable ASCII for itself, the
// set's byte for a glyph the set has, one fixed stand-in for every other code. Never
// appends a control code.
void append_cell_glyph_in(std::string& out, std::uint8_t code, Codeset set);

}  // namespace zorble
