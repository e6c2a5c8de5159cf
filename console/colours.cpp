/*
 * Packs colour numbers into attributes and blanks the text view with the current one, leaving a
 * note of the clear for the next flush.
 */
#include "console/colours.h"

#include <algorithm>

#include "lifetime/runtime_error.h"

namespace zorble {

std::uint8_t colour_attribute(int foreground, int background) {
    // Foreground 20 becomes colour 4 with blinking on; background 9 wraps to 1.
    return attribute_of(foreground % 16, background % 8, foreground >= 16);
}

void set_colour(TextScreen& screen, std::int16_t foreground) {
    // Checked before the screen is touched, so a bad number changes nothing.
    if (foreground < 0 || foreground > 31) raise_runtime_error(error::illegal_function_call);
    reach_screen(screen);
    screen.foreground = foreground;
    screen.current_attribute = colour_attribute(screen.foreground, screen.background);
    screen.clear_attribute = screen.current_attribute;
}

void clear_screen(TextScreen& screen) {
    reach_screen(screen);
    int view_rows = screen.view_bottom - screen.view_top + 1;
    // One run covers the view's full-width rows: rows 1 to 24 at width 80 make 1920 cells.
    std::fill_n(&cell_at(screen, screen.view_top, 1), view_rows * screen.width,
                Cell{32, screen.clear_attribute});
    refresh_key_line(screen);
    // flush_console passes this on in the frame, then resets it to -1.
    screen.cleared = screen.clear_attribute;
    screen.cursor_row = screen.view_top;
    screen.cursor_column = 1;
}

}  // namespace zorble
