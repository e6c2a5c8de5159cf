#pragma once
// Prompted input of one text field: the prompt, one line from the line editor, the field
// rules, and "Redo from start" until a line is accepted.
#include <cstdint>
#include <string_view>

#include "console/line_editor.h"
#include "console/text_screen.h"
#include "lifetime/program.h"
#include "values/text.h"

namespace zorble {

inline constexpr std::uint8_t suppress_question_mark = 1;
inline constexpr std::uint8_t suppress_line_end = 2;

// One text field found in a line: its characters, and whether the line ends right after it
// (blanks aside). A line that goes on after the field is refused.
struct FieldScan {
    std::string_view characters;
    bool ends_line = true;
};

FieldScan scan_text_field(std::string_view line);

struct FieldInput {
    TextScreen& screen;
    KeySource& keys;
    Program& program;
    TextStorage& storage;
};

// Returns the field as a new intermediate text.
Text input_text_field(FieldInput input, std::string_view prompt, std::uint8_t flags);

}  // namespace zorble
