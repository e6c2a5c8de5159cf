#pragma once
// Colours of written characters and clearing the screen.
#include <cstdint>

#include "console/text_screen.h"

namespace zorble {

// The attribute of a foreground colour number (0..31, 16 and up blinking) and a
// background colour number.
std::uint8_t colour_attribute(int foreground, int background);

// Error 5 outside 0..31, nothing changed.
void set_colour(TextScreen& screen, std::int16_t foreground);
void clear_screen(TextScreen& screen);

}  // namespace zorble
