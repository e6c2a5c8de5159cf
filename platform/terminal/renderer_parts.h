#pragma once
// What the renderer's parts share: the shown cells and the window of the model they show,
// the pen (renderer_attributes.cpp), the cursor moves (renderer_moves.cpp), erasing and
// scrolling (renderer_erase.cpp) and the terminal's cursor (renderer_cursor.cpp). Only the
// renderer's own sources include it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/renderer.h"

namespace zorble::rendering {

// About what a change of the whole attribute costs, for the estimates.
constexpr int pen_change_cost = 12;

// The PC's colours as its colour adapter showed them.
constexpr int pc_colour_rgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The part of the model the terminal shows, in terminal rows and columns from its top-left.
struct Window {
    int rows;
    int columns;
};

inline int background_of(int attribute) {
    return (attribute >> 4) & 7;
}

// ---- the shown cells and the window (renderer.cpp) ----

inline TerminalLedger& ledger_of(Renderer& renderer) {
    return renderer.ledger != nullptr ? *renderer.ledger : renderer.own_ledger;
}

inline const TerminalLedger& ledger_of(const Renderer& renderer) {
    return renderer.ledger != nullptr ? *renderer.ledger : renderer.own_ledger;
}

inline Window window_of(const Renderer& renderer, const Frame& frame) {
    return {std::min(renderer.traits.rows, frame.height),
            std::min(renderer.traits.columns, frame.width)};
}

inline bool window_covers_terminal(const Renderer& renderer, const Window& window) {
    return window.rows == renderer.traits.rows && window.columns == renderer.traits.columns;
}

inline ShownCell& shown_at(Renderer& renderer, int row, int column) {
    return renderer
        .shown[static_cast<std::size_t>((row - 1) * renderer.shown_columns + column - 1)];
}

inline const ShownCell& shown_at(const Renderer& renderer, int row, int column) {
    return renderer
        .shown[static_cast<std::size_t>((row - 1) * renderer.shown_columns + column - 1)];
}

// The model cell shown at a terminal position inside the window.
inline Cell model_at(const Renderer& renderer, const Frame& frame, int row, int column) {
    int model_row = row + renderer.window_top;
    int model_column = column + renderer.window_left;
    return frame.cells[static_cast<std::size_t>((model_row - 1) * frame.width + model_column - 1)];
}

// A glyph that shows no foreground: only its background can be seen.
inline bool is_blank(const Renderer& renderer, std::uint8_t code) {
    return renderer.glyphs.blank[code];
}

// A blank that erasing makes (NBSP is blank too, but erasing does not show it).
inline bool is_space(const Renderer& renderer, std::uint8_t code) {
    return renderer.glyphs.space[code];
}

// A blank shows only its background, except where the cursor takes the foreground of the
// cell it stands on (the Linux console's hardware cursor).
inline bool only_background_shows(const Renderer& renderer, std::uint8_t code) {
    return is_blank(renderer, code) && !renderer.traits.linux_console;
}

inline bool looks_same(const Renderer& renderer, const ShownCell& shown, Cell wanted) {
    switch (shown.knowledge) {
        case CellKnowledge::unknown:
            return false;
        case CellKnowledge::assumed:
            return shown.cell == wanted;
        case CellKnowledge::drawn:
            break;
    }
    if (renderer.glyphs.look[shown.cell.code] != renderer.glyphs.look[wanted.code]) return false;
    if (only_background_shows(renderer, wanted.code)) {
        return background_of(shown.cell.attribute) == background_of(wanted.attribute);
    }
    return shown.cell.attribute == wanted.attribute;
}

// Draws a cell at the terminal's cursor, which is at (row, column).
void write_cell(Renderer& renderer, int row, int column, Cell cell, std::string& out);
// The terminal's cursor after a cell was written in the column.
void step_past(Renderer& renderer, int column);
// The columns of a terminal row that may not show the frame yet (first 0: none): the whole
// row, or wider to take in first..last.
inline RowSpan dirty_span(const Renderer& renderer, int row) {
    return renderer.dirty[static_cast<std::size_t>(row - 1)];
}

void mark_row_dirty(Renderer& renderer, int row);
void widen_dirty(Renderer& renderer, int row, int first, int last);
// Where autowrap cannot be turned off, writing the terminal's last cell would scroll it: that
// cell is left alone.
bool left_alone(const Renderer& renderer, int row, int column);
void append_number(std::string& out, int number);
// ESC [ n final, with n left out when it is 1 (the default of every sequence used here).
std::string csi(int number, char final);

// ---- attributes and colours (renderer_attributes.cpp) ----

// The attribute in the terminal's colours; pen is the attribute the terminal draws with
// (-1: not known), from which only what changed is sent where the colours allow it.
void append_attribute(const TerminalTraits& traits, int attribute, int pen, std::string& out);
// The cell would look right if drawn with the terminal's pen as it is.
inline bool pen_fits(const Renderer& renderer, Cell cell) {
    if (renderer.pen < 0) return false;
    if (only_background_shows(renderer, cell.code)) {
        return background_of(renderer.pen) == background_of(cell.attribute);
    }
    return renderer.pen == cell.attribute;
}
void set_pen(Renderer& renderer, int attribute, std::string& out);
// The pen was changed: recorded, so that the end gives the terminal its own back.
void record_pen(Renderer& renderer);

// ---- moves (renderer_moves.cpp) ----

std::string cursor_position(int row, int column);
// A line feed from this row moves down one row and scrolls nothing.
bool line_feed_safe(const Renderer& renderer, int row);
// Moves the terminal's cursor by the cheapest bytes, rewriting cells where that is shorter.
void move_cursor(Renderer& renderer, const Frame& frame, int row, int column, std::string& out);
inline void move_to(Renderer& renderer, const Frame& frame, int row, int column, std::string& out) {
    if (renderer.cursor_row != row) {
        move_cursor(renderer, frame, row, column, out);
    } else if (renderer.cursor_column > 0 && renderer.cursor_column - column == 1) {
        out.push_back('\b');  // one byte: no move is cheaper
        renderer.cursor_column = column;
    } else if (renderer.cursor_column != column) {
        move_cursor(renderer, frame, row, column, out);
    }
}
// The move from the last frame to the fresh row; the cursor's row and column are 0 where
// not known.
std::string fresh_line_move(const Renderer& renderer, int row, int cursor_row, int cursor_column);

// ---- erase and scroll (renderer_erase.cpp) ----

// Erasing paints blanks of this attribute.
bool erase_paints(const Renderer& renderer, int attribute);
// Erases from (row, column) on when that is shorter than drawing; returns whether it erased.
bool erase_run(Renderer& renderer, const Frame& frame, int row, int column, std::string& out);
// Scrolls the terminal's rows as the frame's hint says, when that is cheaper than drawing
// the rows again.
void scroll_if_cheaper(Renderer& renderer, const Frame& frame, std::string& out);
// Clears the whole terminal when the frame is mostly blanks of one background that the
// terminal does not show yet.
void clear_if_cheaper(Renderer& renderer, const Frame& frame, std::string& out);
// A clear can pay only with background-colour erase, where the dirty rows hold at least
// half the window's cells.
inline bool clear_may_pay(const Renderer& renderer, const Window& window) {
    int dirty_rows = renderer.dirty_top > 0 ? renderer.dirty_bottom - renderer.dirty_top + 1 : 0;
    return renderer.traits.bce && dirty_rows * window.columns * 2 >= window.rows * window.columns;
}
void paint_outside(Renderer& renderer, const Frame& frame, std::string& out);

// ---- the cursor (renderer_cursor.cpp) ----

void hide_cursor(Renderer& renderer, std::string& out);
// Shows the cursor where the frame has it: the terminal's own, or the PC's drawn in its cell.
void place_cursor(Renderer& renderer, const Frame& frame, std::string& out);
// The cell that shows the cursor is drawn as it is, where the cursor leaves it or changes.
void take_cursor_from_cell(Renderer& renderer, const Frame& frame);

}  // namespace zorble::rendering
