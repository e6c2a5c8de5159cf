#pragma once
// Printed items: a text with or without a line end, and moving the print position to a
// column, with the fit rule that starts a new line before an item that would not fit.
#include <cstdint>

#include "console/text_screen.h"
#include "values/text.h"

namespace zorble {

enum class Ending : std::uint8_t { no_line_end, line_end };

void print_item(TextScreen& screen, TextStorage& storage, Text text, Ending ending);
void tab_to(TextScreen& screen, std::int16_t column);

}  // namespace zorble
