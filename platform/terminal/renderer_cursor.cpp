// The renderer's cursor: the terminal's own shown and hidden, its shape and colour set and
// what gives them back, or, where the terminal's cursor would not show, the PC's drawn in
// its cell.
#include <algorithm>

#include "platform/terminal/renderer_parts.h"

namespace zorble::rendering {
namespace {

constexpr std::string_view hide_bytes = setup_change(TerminalChange::cursor_hidden).set;
constexpr std::string_view show_bytes = setup_change(TerminalChange::cursor_hidden).give_back;
constexpr std::string_view cursor_colour_back = "\x1b]112\x1b\\";

std::string_view shape_bytes(const TerminalTraits& traits, CursorShape shape) {
    if (traits.linux_console) {
        return shape == CursorShape::insert ? "\x1b[?4c" : "\x1b[?2c";
    }
    // Steady shapes: xterm blinks text on the cursor's blink timer, and after a blinking
    // shape blinking text can stay in its off phase.
    return shape == CursorShape::insert ? "\x1b[2 q" : "\x1b[4 q";
}

std::string shape_given_back(const TerminalTraits& traits) {
    if (traits.linux_console) return "\x1b[?0c";
    std::string bytes = "\x1b[";
    append_number(bytes, traits.cursor_style);
    bytes += " q";
    return bytes;
}

// The colour the terminal told at the start, then its own colour where it takes OSC 112:
// a terminal that takes 112 ends with its own, which may follow the cell under the cursor.
std::string colour_given_back(const TerminalTraits& traits) {
    std::string bytes;
    if (!traits.cursor_colour_told.empty()) {
        bytes += "\x1b]12;";
        bytes += traits.cursor_colour_told;
        bytes += "\x1b\\";
    }
    if (traits.cursor_colour_resets) bytes += cursor_colour_back;
    return bytes;
}

// The cursor's colour: the foreground of its cell, as on the PC, so that it shows on the
// program's black cells. Each channel is one step off the cell's own colour, since xterm
// draws a block cursor of exactly the cell's foreground as nothing.
void append_cursor_colour(int colour, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\x1b]12;#";
    for (int channel : pc_colour_rgb[colour]) {
        int nudged = channel ^ 1;
        out += hex[nudged >> 4];
        out += hex[nudged & 15];
    }
    out += "\x1b\\";
}

void set_cursor_shape(Renderer& renderer, CursorShape shape, std::string& out) {
    if (renderer.shape == shape) return;
    out += shape_bytes(renderer.traits, shape);
    renderer.shape = shape;
    ledger_record(ledger_of(renderer), TerminalChange::cursor_shape,
                  shape_given_back(renderer.traits));
}

void set_cursor_colour(Renderer& renderer, int colour, std::string& out) {
    if (!renderer.traits.cursor_colour || renderer.cursor_colour == colour) return;
    append_cursor_colour(colour, out);
    renderer.cursor_colour = colour;
    ledger_record(ledger_of(renderer), TerminalChange::cursor_colour,
                  colour_given_back(renderer.traits));
}

// Where the terminal's own cursor would not show, the PC's is drawn in its cell: the cell's
// glyph underlined while overwriting, in reverse video (a block of the foreground) while
// inserting. The terminal's cursor stays hidden.
void draw_cursor_in_cell(Renderer& renderer, const Frame& frame, int row, int column,
                         std::string& out) {
    bool same_place = renderer.cursor_cell_row == row && renderer.cursor_cell_column == column;
    if (same_place && renderer.shape == frame.cursor) return;
    Cell cell = model_at(renderer, frame, row, column);
    move_to(renderer, frame, row, column, out);
    bool block = frame.cursor == CursorShape::insert;
    append_attribute(renderer.traits, cell.attribute, -1, out);
    out.insert(out.size() - 1, block ? ";7" : ";4");
    out += renderer.glyphs.bytes[cell.code];
    // The pen is the cell's own again, so that nothing erased or drawn next carries the mark.
    out += block ? "\x1b[27m" : "\x1b[24m";
    renderer.pen = cell.attribute;
    record_pen(renderer);
    shown_at(renderer, row, column).knowledge = CellKnowledge::unknown;
    step_past(renderer, column);
    // The terminal's own cursor goes back onto the cell: a terminal that shows it whatever
    // was asked (Emacs's term, vim's until its next redraw) shows it where the PC's is.
    move_to(renderer, frame, row, column, out);
    renderer.cursor_cell_row = row;
    renderer.cursor_cell_column = column;
    renderer.shape = frame.cursor;
}

// The terminal cell that shows the logical cursor (a pending wrap in the last column).
struct CursorCell {
    int row;
    int column;
};

CursorCell cursor_place(const Renderer& renderer, const Frame& frame) {
    Window window = window_of(renderer, frame);
    return {std::clamp(frame.cursor_row - renderer.window_top, 1, window.rows),
            std::clamp(std::min(frame.cursor_column, frame.width) - renderer.window_left, 1,
                       window.columns)};
}

}  // namespace

void hide_cursor(Renderer& renderer, std::string& out) {
    if (renderer.visibility == CursorVisibility::hidden) return;
    out += hide_bytes;
    renderer.visibility = CursorVisibility::hidden;
}

void place_cursor(Renderer& renderer, const Frame& frame, std::string& out) {
    auto [row, column] = cursor_place(renderer, frame);
    if (renderer.traits.cursor_in_cell) {
        draw_cursor_in_cell(renderer, frame, row, column, out);
        return;
    }
    move_to(renderer, frame, row, column, out);
    set_cursor_shape(renderer, frame.cursor, out);
    set_cursor_colour(renderer, model_at(renderer, frame, row, column).attribute & 15, out);
    if (renderer.visibility != CursorVisibility::shown) {
        out += show_bytes;
        renderer.visibility = CursorVisibility::shown;
    }
}

void take_cursor_from_cell(Renderer& renderer, const Frame& frame) {
    if (renderer.cursor_cell_row == 0) return;
    auto [row, column] = cursor_place(renderer, frame);
    bool stays = frame.cursor == renderer.shape && row == renderer.cursor_cell_row &&
                 column == renderer.cursor_cell_column;
    if (stays) {
        // Its cell is not known as drawn: a row looked at again draws it again.
        if (dirty_span(renderer, row).first > 0) widen_dirty(renderer, row, column, column);
        return;
    }
    if (renderer.cursor_cell_row <= renderer.shown_rows) {
        mark_row_dirty(renderer, renderer.cursor_cell_row);
    }
    renderer.cursor_cell_row = 0;
    renderer.cursor_cell_column = 0;
}

}  // namespace zorble::rendering
