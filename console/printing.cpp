/*
 * Prints text items, starting a new line where one would not fit, and moves to a column with
 * blanks.
 */
#include "console/printing.h"

#include <algorithm>

namespace zorble {

void print_item(TextScreen& screen, TextStorage& storage, Text text, Ending ending) {
    std::string_view characters = text_characters(storage, text);
    int length = static_cast<int>(characters.size());
    int column = print_column(screen);
    // Width 80, column 75: 6 characters fit, 7 start a new line; at column 1 long texts simply
    // wrap.
    if (length > screen.width - (column - 1) && column > 1) new_line(screen);
    put_text(screen, characters);
    if (ending == Ending::line_end) new_line(screen);
    release_text(storage, text);
}

void tab_to(TextScreen& screen, std::int16_t column) {
    // Column 85 on width 80 becomes 5.
    int target = (std::max<int>(column, 1) - 1) % screen.width;
    int position = print_column(screen) - 1;
    if (target < position) {
        new_line(screen);
        position = 0;
    }
    for (; position < target; ++position)
        put_char(screen, ' ');
}

}  // namespace zorble
