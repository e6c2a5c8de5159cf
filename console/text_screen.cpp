/*
 * Keeps the screen as an array of character cells with a cursor, and turns output codes into
 * changes of those cells or into bytes of a redirected stream. put_char picks a route for each
 * code from the redirection and echo flags; in line-entry mode a 255 is held back and decides how
 * the next code is taken. Cell writes mark the columns they changed, and scrolls leave a hint
 * beside those marks. open_text_screen must come first; when it finds the cursor on the last row
 * it leaves a scroll owed, which reach_screen runs before the screen is first written.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "console/colours.h"
#include "platform/pc/pc_key.h"

namespace zorble {
namespace {

constexpr std::uint8_t blank = 32;

// ---- the screen itself ----

// The line end on the screen: column 1 of the next row, scrolling the view at its bottom.
void screen_new_line(TextScreen& screen) {
    reach_screen(screen);
    screen.cursor_column = 1;
    // With a view of rows 1 to 24 on a screen of 25, a line end on row 25 is treated as one on row
    // 24: the view scrolls and the cursor ends inside it.
    if (screen.cursor_row == screen.height) screen.cursor_row = screen.view_bottom;
    if (screen.cursor_row == screen.view_bottom) {
        scroll_view(screen);
    } else {
        ++screen.cursor_row;
    }
}

void write_glyph(TextScreen& screen, std::uint8_t code) {
    reach_screen(screen);
    // The wrap waits for the next glyph. Column 81 of 80 is a valid resting place, so a full row
    // followed by a line end moves down one row, not two.
    if (screen.cursor_column > screen.width) screen_new_line(screen);
    cell_at(screen, screen.cursor_row, screen.cursor_column) = {code, screen.current_attribute};
    mark_changed(screen, screen.cursor_row, screen.cursor_column, screen.cursor_column);
    ++screen.cursor_column;
}

bool inside_view(const TextScreen& screen) {
    return screen.cursor_row >= screen.view_top && screen.cursor_row <= screen.view_bottom;
}

void mark_whole_rows(TextScreen& screen, int first, int last) {
    for (int row = first; row <= last; ++row)
        mark_changed(screen, row, 1, screen.width);
}

void blank_rows(TextScreen& screen, int first, int last, std::uint8_t attribute) {
    // Rows lie one after another in cells, so a single fill covers them all.
    std::fill_n(&cell_at(screen, first, 1), (last - first + 1) * screen.width,
                Cell{blank, attribute});
    mark_whole_rows(screen, first, last);
}

void tab_on_screen(TextScreen& screen) {
    // At least one blank is written: column 1 goes to 9, and column 9 goes on to 17.
    do {
        write_glyph(screen, blank);
    } while ((screen.cursor_column - 1) % 8 != 0);
}

// At the right edge the cursor goes on to the next row of the view; on the bottom row or outside
// the view it stays put, and it never scrolls.
void cursor_right(TextScreen& screen) {
    if (screen.cursor_column < screen.width) {
        ++screen.cursor_column;
    } else if (inside_view(screen) && screen.cursor_row != screen.view_bottom) {
        ++screen.cursor_row;
        screen.cursor_column = 1;
    }
}

void cursor_left(TextScreen& screen) {
    if (screen.cursor_column > 1) {
        --screen.cursor_column;
    } else if (inside_view(screen) && screen.cursor_row != screen.view_top) {
        --screen.cursor_row;
        screen.cursor_column = screen.width;
    }
}

// The ten control codes of the screen; false when the code has no control function.
bool perform_control(TextScreen& screen, std::uint8_t code) {
    switch (code) {
        case ctrl('G'):
            sound_bell(screen);
            return true;
        case ctrl('I'):
            tab_on_screen(screen);
            return true;
        // Either code is a whole line end, so 13 followed by 10 moves down twice.
        case ctrl('J'):
        case ctrl('M'):
            screen_new_line(screen);
            return true;
        case ctrl('K'):
            screen.cursor_row = screen.view_top;
            screen.cursor_column = 1;
            return true;
        case ctrl('L'):
            clear_screen(screen);
            return true;
        case ctrl('\\'):
            cursor_right(screen);
            return true;
        case ctrl(']'):
            cursor_left(screen);
            return true;
        case ctrl('^'):
            if (inside_view(screen) && screen.cursor_row != screen.view_top) --screen.cursor_row;
            return true;
        case ctrl('_'):
            if (inside_view(screen) && screen.cursor_row != screen.view_bottom) ++screen.cursor_row;
            return true;
        default:
            return false;
    }
}

void screen_code(TextScreen& screen, std::uint8_t code) {
    // The owed scroll has to come before cursor moves as well as glyphs, and perform_control does
    // not run it for every code.
    reach_screen(screen);
    if (!perform_control(screen, code)) write_glyph(screen, code);
}

// After a held-back 255 a code performs its function, with two more: Ctrl+H (8) blanks
// the cell left of the cursor, Ctrl+U (21) turns the key line over. Any other code does nothing.
void screen_after_255(TextScreen& screen, std::uint8_t code) {
    reach_screen(screen);
    if (code == ctrl('H')) {
        // Blanking does not go back across a row boundary.
        if (screen.cursor_column == 1) return;
        --screen.cursor_column;
        cell_at(screen, screen.cursor_row, screen.cursor_column) = {blank,
                                                                    screen.current_attribute};
        mark_changed(screen, screen.cursor_row, screen.cursor_column, screen.cursor_column);
    } else if (code == ctrl('U')) {
        toggle_key_line(screen);
    } else {
        perform_control(screen, code);
    }
}

// ---- the redirected standard output stream ----

void stream_code(TextScreen& screen, std::uint8_t code) {
    switch (code) {
        case ctrl('@'):
            return;
        case ctrl('J'):
        case ctrl('M'):
            screen.stream_bytes += "\r\n";
            screen.stream_column = 1;
            return;
        case ctrl('K'):
        case ctrl('L'):
            screen.stream_bytes += static_cast<char>(code);
            screen.stream_column = 1;
            return;
        case ctrl('I'):
            // The stream column moves to the next tab stop, as a terminal shows it.
            screen.stream_bytes += '\t';
            // Column 10 gives 8 - 9 % 8 = 7 and so 17; column 9 gives 8 and also 17.
            screen.stream_column += 8 - (screen.stream_column - 1) % 8;
            return;
        default:
            screen.stream_bytes += static_cast<char>(code);
            ++screen.stream_column;
    }
}

void nowhere(TextScreen&, std::uint8_t) {}

// Where output goes: each route has a routine for a code as given, one for a code shown
// as a glyph in line-entry mode, and one for the code after a held-back 255.
struct OutputRoute {
    void (*code)(TextScreen&, std::uint8_t);
    void (*glyph)(TextScreen&, std::uint8_t);
    void (*after_255)(TextScreen&, std::uint8_t);
};

constexpr OutputRoute screen_route{screen_code, write_glyph, screen_after_255};
constexpr OutputRoute stream_route{stream_code, stream_code, stream_code};
constexpr OutputRoute nowhere_route{nowhere, nowhere, nowhere};

// With redirected output, a line being typed is echoed to the screen if a keyboard gives the keys,
// and nowhere if the input is redirected too. The result refers to one of the three constants,
// which output_reaches_screen compares by address.
const OutputRoute& output_route(const TextScreen& screen) {
    if (!screen.output_redirected) return screen_route;
    if (screen.echo_to_console) return screen.input_redirected ? nowhere_route : screen_route;
    return stream_route;
}

void put_in_line_entry(TextScreen& screen, const OutputRoute& route, std::uint8_t code) {
    // The flag lasts between calls, since each put_char brings one code. 255 then 255 shows one
    // glyph 255; 255 then 8 blanks the cell to the left when the route is the screen.
    if (screen.holding_255) {
        screen.holding_255 = false;
        if (code == 255) {
            route.glyph(screen, code);
        } else {
            route.after_255(screen, code);
        }
    } else if (code == 255) {
        screen.holding_255 = true;
    } else if (code == 13) {
        // On the screen route 13 ends the line without a 255 before it, while other control codes
        // appear as glyphs.
        route.code(screen, code);
    } else {
        route.glyph(screen, code);
    }
}

bool fits_as_block(const TextScreen& screen, std::string_view text) {
    if (screen.output_redirected || screen.line_entry_mode) return false;
    // From column 71 ten characters fill columns 71 to 80 and fit, but eleven do not. From the
    // resting column 81 no character fits, so put_block never starts outside the row.
    if (screen.cursor_column - 1 + static_cast<int>(text.size()) > screen.width) return false;
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// Expects a text that fits_as_block accepted, as it tests neither wrapping nor control codes. It
// may leave the cursor at width + 1, just as write_glyph does.
void put_block(TextScreen& screen, std::string_view text) {
    reach_screen(screen);
    Cell* cell = &cell_at(screen, screen.cursor_row, screen.cursor_column);
    for (char c : text)
        *cell++ = {static_cast<std::uint8_t>(c), screen.current_attribute};
    int last = screen.cursor_column + static_cast<int>(text.size()) - 1;
    mark_changed(screen, screen.cursor_row, screen.cursor_column, last);
    screen.cursor_column = last + 1;
}

void append_key_legend(TextScreen& screen) {
    int column = 1;
    // A width of 80 holds 10 labels of 8 cells and a width of 40 holds 5, so the labels fill the
    // row exactly.
    for (int key = 1; key <= screen.width / 8; ++key) {
        std::string label = std::to_string(key);
        label.resize(8, ' ');
        for (char c : label) {
            cell_at(screen, screen.height, column++) = {static_cast<std::uint8_t>(c),
                                                        screen.current_attribute};
        }
    }
    mark_changed(screen, screen.height, 1, column - 1);
}

}  // namespace

// Rows and columns count from 1 and are not checked. At width 80, row 2, column 1 is cell 80;
// column 81 of row 1 is that same cell, so a writer must wrap first.
Cell& cell_at(TextScreen& screen, int row, int column) {
    return screen.cells[static_cast<std::size_t>((row - 1) * screen.width + column - 1)];
}

const Cell& cell_at(const TextScreen& screen, int row, int column) {
    return screen.cells[static_cast<std::size_t>((row - 1) * screen.width + column - 1)];
}

void mark_changed(TextScreen& screen, int row, int first, int last) {
    // An empty range, such as first 5 with last 4, must not widen the span.
    if (last < first) return;
    widen_row_span(screen.changed.data(), screen.changed_top, screen.changed_bottom, row, first,
                   last);
}

void forget_changes(TextScreen& screen) {
    clear_row_spans(screen.changed.data(), screen.changed_top, screen.changed_bottom);
}

FrameChanges changes_of(const TextScreen& screen) {
    return {screen.changed.data(), screen.changed_top, screen.changed_bottom};
}

void open_text_screen(TextScreen& screen, const ScreenStart& start) {
    // Made afresh in place: no screen-sized temporary to fill and copy.
    std::destroy_at(&screen);
    ::new (static_cast<void*>(&screen)) TextScreen;
    // Sizes other than those tested here fall back to 80 columns and 25 rows.
    screen.width = start.columns == 40 ? 40 : 80;
    screen.height = start.rows == 43 || start.rows == 50 ? start.rows : 25;
    screen.view_top = 1;
    // The last row is kept out of the view for the key line, so scrolling leaves it alone.
    screen.view_bottom = screen.height - 1;
    screen.cursor_row = std::clamp(start.cursor_row, 1, screen.height);
    screen.cursor_column = std::clamp(start.cursor_column, 1, screen.width);
    // The cursor moves up into the view, and the scroll that makes room for it is owed until the
    // first output; opening alone does not scroll.
    if (screen.cursor_row == screen.height) {
        screen.cursor_row = screen.height - 1;
        screen.scroll_at_first_use = true;
    }
    screen.output_redirected = start.output_redirected;
    screen.input_redirected = start.input_redirected;
    screen.line_echoed = start.line_echoed;
}

void close_text_screen(TextScreen& screen) {
    // With no key line shown the last row is left alone and an owed scroll is not run.
    if (!screen.key_line_shown) return;
    screen.key_line_shown = false;
    refresh_key_line(screen);
}

void reach_screen(TextScreen& screen) {
    if (!screen.scroll_at_first_use) return;
    screen.scroll_at_first_use = false;
    // The new row is blanked with attribute 7 even if clear_attribute was changed since opening;
    // the setting is then put back for later scrolls.
    std::uint8_t attribute = screen.clear_attribute;
    screen.clear_attribute = 7;
    scroll_view(screen);
    screen.clear_attribute = attribute;
}

void put_char(TextScreen& screen, std::uint8_t code) {
    const OutputRoute& route = output_route(screen);
    if (screen.line_entry_mode) {
        put_in_line_entry(screen, route, code);
    } else {
        route.code(screen, code);
    }
}

// The block path gives the same cells and cursor as writing code by code, with one change mark for
// the whole text.
void put_text(TextScreen& screen, std::string_view text) {
    // An empty text is no output: it must not run the scroll held back for the first output.
    if (text.empty()) return;
    if (fits_as_block(screen, text)) {
        put_block(screen, text);
        return;
    }
    for (char c : text)
        put_char(screen, static_cast<std::uint8_t>(c));
}

void new_line(TextScreen& screen) {
    put_char(screen, 13);
}

// Leaves the cursor where it is, so callers place it themselves.
void scroll_view(TextScreen& screen) {
    int top = screen.view_top;
    int bottom = screen.view_bottom;
    // A view of one row has nothing to move up and is just blanked. For rows 1 to 24 of 80
    // columns, 80 * 23 = 1840 cells move; source and target overlap, hence memmove.
    if (bottom > top) {
        std::memmove(&cell_at(screen, top, 1), &cell_at(screen, top + 1, 1),
                     sizeof(Cell) * static_cast<std::size_t>(screen.width * (bottom - top)));
        mark_whole_rows(screen, top, bottom - 1);
    }
    blank_rows(screen, bottom, bottom, screen.clear_attribute);
    ScrollHint& hint = screen.scrolled;
    // Scrolls of one region add up: three of rows 1 to 24 give count 3, and a scroll of rows 1 to
    // 10 after them starts again at 1.
    if (hint.count > 0 && (hint.top != top || hint.bottom != bottom)) {
        hint.count = 0;  // a different region: the hint no longer says anything useful
    }
    hint = {top, bottom, hint.count + 1};
}

void refresh_key_line(TextScreen& screen) {
    reach_screen(screen);
    if (screen.key_line_shown) {
        append_key_legend(screen);
    } else {
        blank_rows(screen, screen.height, screen.height, screen.clear_attribute);
    }
}

void toggle_key_line(TextScreen& screen) {
    screen.key_line_shown = !screen.key_line_shown;
    refresh_key_line(screen);
}

void sound_bell(TextScreen& screen) {
    // Bells are counted here, whatever route output takes; the count stops at the largest int,
    // where one more would overflow.
    if (screen.bells < std::numeric_limits<int>::max()) ++screen.bells;
}

bool output_reaches_screen(const TextScreen& screen) {
    // Also true while a typed line is echoed with just the output redirected, so the line editor
    // can still move the screen cursor then.
    return &output_route(screen) == &screen_route;
}

// After a full row of 80 the screen column is 81, not 1, because the wrap is still to come.
int print_column(const TextScreen& screen) {
    return screen.output_redirected ? screen.stream_column : screen.cursor_column;
}

}  // namespace zorble
