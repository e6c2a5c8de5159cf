#pragma once
// The PC character set (code page 437): the glyph of every cell code as Unicode, and back.
#include <cstdint>
#include <string>

namespace zorble {

// The Unicode character shown for a cell code: code 0 as a blank, 1 as U+263A,
// 127 as U+2302, 255 as U+00A0.
char32_t cp437_glyph(std::uint8_t code);

// The cell code for a typed Unicode character, or -1 when the character set has none.
// Knows the usual aliases (U+03B2 for 225, and so on); U+0080 to U+009F give 128 to 159.
int cp437_code_for(char32_t character);

// Appends the UTF-8 form of a Unicode character.
void append_utf8(std::string& out, char32_t character);

// Appends what a terminal shows for a cell code: its glyph in UTF-8 when utf8 is set;
// otherwise printable ASCII for itself and one fixed stand-in for every other code.
// Never appends a control code.
void append_cell_glyph(std::string& out, std::uint8_t code, bool utf8);

}  // namespace zorble
