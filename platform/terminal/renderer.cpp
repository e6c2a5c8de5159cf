// The renderer's frame: what the terminal is believed to show (the shown cells), the window
// of the model it shows, the set-up, each frame drawn where it differs from the shown cells,
// and the end's fresh row. Its parts: renderer_attributes.cpp, renderer_moves.cpp,
// renderer_erase.cpp, renderer_cursor.cpp.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/terminal/renderer_parts.h"

namespace zorble {
namespace rendering {

static_assert(sizeof(Cell) == 2);

TerminalLedger& ledger_of(Renderer& renderer) {
    return renderer.ledger != nullptr ? *renderer.ledger : renderer.own_ledger;
}

const TerminalLedger& ledger_of(const Renderer& renderer) {
    return renderer.ledger != nullptr ? *renderer.ledger : renderer.own_ledger;
}

Window window_of(const Renderer& renderer, const Frame& frame) {
    return {std::min(renderer.traits.rows, frame.height),
            std::min(renderer.traits.columns, frame.width)};
}

bool window_covers_terminal(const Renderer& renderer, const Window& window) {
    return window.rows == renderer.traits.rows && window.columns == renderer.traits.columns;
}

ShownCell& shown_at(Renderer& renderer, int row, int column) {
    return renderer
        .shown[static_cast<std::size_t>((row - 1) * renderer.shown_columns + column - 1)];
}

const ShownCell& shown_at(const Renderer& renderer, int row, int column) {
    return renderer
        .shown[static_cast<std::size_t>((row - 1) * renderer.shown_columns + column - 1)];
}

Cell model_at(const Renderer& renderer, const Frame& frame, int row, int column) {
    int model_row = row + renderer.window_top;
    int model_column = column + renderer.window_left;
    return frame.cells[static_cast<std::size_t>((model_row - 1) * frame.width + model_column - 1)];
}

void append_number(std::string& out, int number) {
    char digits[12];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

std::string csi(int number, char final) {
    std::string sequence = "\x1b[";
    if (number != 1) append_number(sequence, number);
    sequence += final;
    return sequence;
}

bool is_blank(const Renderer& renderer, std::uint8_t code) {
    return renderer.glyphs.blank[code];
}

bool is_space(const Renderer& renderer, std::uint8_t code) {
    return renderer.glyphs.space[code];
}

bool only_background_shows(const Renderer& renderer, std::uint8_t code) {
    return is_blank(renderer, code) && !renderer.traits.linux_console;
}

bool looks_same(const Renderer& renderer, const ShownCell& shown, Cell wanted) {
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

// In the last column the cursor stays put without autowrap; terminals differ enough there that
// the next move is made from scratch. With autowrap on, the cursor may be on the next row.
void step_past(Renderer& renderer, int column) {
    renderer.cursor_column = column < renderer.traits.columns ? column + 1 : 0;
    if (renderer.cursor_column == 0 && !renderer.traits.autowrap_off) renderer.cursor_row = 0;
}

// Where autowrap cannot be turned off, writing the terminal's last cell would scroll it: that
// cell is written as ncurses does it, through an insert, or left alone where the terminal
// cannot insert.
bool left_alone(const Renderer& renderer, int row, int column) {
    return !renderer.traits.autowrap_off && row == renderer.traits.rows &&
           column == renderer.traits.columns;
}

bool last_cell_written_by_insert(const Renderer& renderer, int row, int column) {
    return left_alone(renderer, row, column) && renderer.traits.inserts_characters && column > 1;
}

void write_cell(Renderer& renderer, int row, int column, Cell cell, std::string& out) {
    if (!pen_fits(renderer, cell)) set_pen(renderer, cell.attribute, out);
    out += renderer.glyphs.bytes[cell.code];
    shown_at(renderer, row, column) = {{cell.code, static_cast<std::uint8_t>(renderer.pen)},
                                       CellKnowledge::drawn};
    if (row == renderer.cursor_cell_row && column == renderer.cursor_cell_column) {
        renderer.cursor_cell_row = 0;  // drawn over: the cursor is drawn in it again
    }
    step_past(renderer, column);
}

namespace {

// The last cell's glyph is written in the cell before it, then a blank inserted there pushes
// it into the last cell, and the cell before is written again.
void write_last_cell_by_insert(Renderer& renderer, const Frame& frame, int row, int column,
                               std::string& out) {
    Cell last = model_at(renderer, frame, row, column);
    move_to(renderer, frame, row, column - 1, out);
    if (!pen_fits(renderer, last)) set_pen(renderer, last.attribute, out);
    out += renderer.glyphs.bytes[last.code];
    renderer.cursor_column = column;
    move_to(renderer, frame, row, column - 1, out);
    out += "\x1b[@";
    shown_at(renderer, row, column) = {{last.code, static_cast<std::uint8_t>(renderer.pen)},
                                       CellKnowledge::drawn};
    if (row == renderer.cursor_cell_row && column == renderer.cursor_cell_column) {
        renderer.cursor_cell_row = 0;
    }
    write_cell(renderer, row, column - 1, model_at(renderer, frame, row, column - 1), out);
}

// The set-up: every change recorded with its give-back.
void set_up(Renderer& renderer, std::string& out) {
    for (const SetupChange& change : setup_changes) {
        if (change.kitty_only && !renderer.traits.kitty_keys) continue;
        if (change.change == TerminalChange::autowrap && !renderer.traits.autowrap_off) continue;
        out += change.set;
        ledger_record(ledger_of(renderer), change.change, change.give_back);
    }
    renderer.visibility = CursorVisibility::hidden;
    renderer.setup_needed = false;
}

// Each code's glyph in UTF-8, or in the 8-bit set of the locale.
void fill_glyph_table(GlyphTable& table, const TerminalTraits& traits) {
    for (int code = 0; code < 256; ++code) {
        auto index = static_cast<std::size_t>(code);
        std::string& bytes = table.bytes[index];
        if (traits.utf8) {
            append_cell_glyph(bytes, static_cast<std::uint8_t>(code), true);
        } else {
            append_cell_glyph_in(bytes, static_cast<std::uint8_t>(code), traits.codeset);
        }
        table.look[index] = static_cast<std::uint8_t>(
            std::find(table.bytes.begin(), table.bytes.end(), bytes) - table.bytes.begin());
        table.space[index] = bytes == " ";
        // NBSP, in whatever bytes the terminal's set has it.
        table.blank[index] =
            table.space[index] ||
            (cp437_glyph(static_cast<std::uint8_t>(code)) == U'\u00A0' && bytes != "?");
    }
}

// The terminal row where the shell goes on after the end: the logical cursor's row when the
// cursor stands in column 1 and no row at or below it shows a glyph; otherwise the first row
// below the cursor and below every row with a glyph. A pending wrap stands in column 1 of the
// row below. One past the terminal's last row means a line feed there.
int fresh_row(const Renderer& renderer, const Frame& frame) {
    Window window = window_of(renderer, frame);
    int row = frame.cursor_row - renderer.window_top;
    bool at_line_start = frame.cursor_column == 1;
    if (frame.cursor_column > frame.width) {
        ++row;
        at_line_start = true;
    }
    row = std::clamp(row, 1, window.rows + 1);
    // Only the rows at or below the cursor decide.
    int lowest_glyph = 0;
    for (int below = window.rows; below >= row && lowest_glyph == 0; --below) {
        for (int column = 1; column <= window.columns; ++column) {
            if (!is_blank(renderer, model_at(renderer, frame, below, column).code)) {
                lowest_glyph = below;
                break;
            }
        }
    }
    if (at_line_start && renderer.window_left == 0 && lowest_glyph < row) return row;
    return std::max(row, lowest_glyph) + 1;
}

// The shown cells cover the terminal's top-left as far as the model reaches: nothing is ever
// drawn beyond it, and its memory does not grow with the terminal (65535 x 65535 is a size
// a terminal may report).
void forget_screen(Renderer& renderer) {
    renderer.traits.rows = std::max(renderer.traits.rows, 1);
    renderer.traits.columns = std::max(renderer.traits.columns, 1);
    renderer.shown_rows = std::min(renderer.traits.rows, std::max(renderer.model_rows, 1));
    renderer.shown_columns = std::min(renderer.traits.columns, std::max(renderer.model_columns, 1));
    renderer.shown.assign(static_cast<std::size_t>(renderer.shown_rows * renderer.shown_columns),
                          ShownCell{});
    renderer.dirty_rows.assign(static_cast<std::size_t>(renderer.shown_rows), true);
    renderer.last.cells.clear();
    renderer.cursor_row = 0;
    renderer.cursor_column = 0;
    renderer.region_top = 0;
    renderer.region_bottom = 0;
    renderer.outside_due = true;
}

// Every row of the window shows the last frame when it is drawn, so a row that holds what
// it held then needs nothing.
void mark_changed_rows(Renderer& renderer, const Frame& frame) {
    const DrawnFrame& last = renderer.last;
    bool comparable = !last.cells.empty() && last.width == frame.width &&
                      last.height == frame.height && last.window_top == renderer.window_top &&
                      last.window_left == renderer.window_left;
    Window window = window_of(renderer, frame);
    for (int row = 1; row <= window.rows; ++row) {
        auto start = static_cast<std::size_t>((row - 1 + renderer.window_top) * frame.width +
                                              renderer.window_left);
        // Cells are two bytes without padding: rows compare as bytes.
        bool same =
            comparable && std::memcmp(frame.cells + start, last.cells.data() + start,
                                      sizeof(Cell) * static_cast<std::size_t>(window.columns)) == 0;
        renderer.dirty_rows[static_cast<std::size_t>(row - 1)] = !same;
    }
}

void remember_frame(Renderer& renderer, const Frame& frame) {
    DrawnFrame& last = renderer.last;
    last.cells.assign(frame.cells, frame.cells + frame.width * frame.height);
    last.width = frame.width;
    last.height = frame.height;
    last.window_top = renderer.window_top;
    last.window_left = renderer.window_left;
}

// A frame of another size than the model's so far needs shown cells of its own size.
void fit_model(Renderer& renderer, const Frame& frame) {
    if (frame.height == renderer.model_rows && frame.width == renderer.model_columns) return;
    renderer.model_rows = frame.height;
    renderer.model_columns = frame.width;
    forget_screen(renderer);
}

void draw_cells(Renderer& renderer, const Frame& frame, std::string& out) {
    Window window = window_of(renderer, frame);
    for (int row = 1; row <= window.rows; ++row) {
        if (!renderer.dirty_rows[static_cast<std::size_t>(row - 1)]) continue;
        for (int column = 1; column <= window.columns; ++column) {
            Cell wanted = model_at(renderer, frame, row, column);
            if (looks_same(renderer, shown_at(renderer, row, column), wanted)) continue;
            if (last_cell_written_by_insert(renderer, row, column)) {
                write_last_cell_by_insert(renderer, frame, row, column, out);
                continue;
            }
            if (left_alone(renderer, row, column)) continue;
            if (renderer.traits.bce && erase_run(renderer, frame, row, column, out)) continue;
            move_to(renderer, frame, row, column, out);
            write_cell(renderer, row, column, wanted, out);
        }
    }
}

// Moves the window just enough to keep the cursor in view.
int follow(int offset, int position, int window, int size) {
    if (position - offset < 1) offset = position - 1;
    if (position - offset > window) offset = position - window;
    return std::clamp(offset, 0, size - window);
}

// The model's last row is the key line: a glyph in it is the key legend, shown.
bool legend_shown(const Renderer& renderer, const Frame& frame) {
    const Cell* key_line =
        frame.cells + static_cast<std::ptrdiff_t>((frame.height - 1) * frame.width);
    return std::any_of(key_line, key_line + frame.width,
                       [&](Cell cell) { return !is_blank(renderer, cell.code); });
}

// A terminal shorter than the model shows the key legend while it is shown, where the cursor
// stays in view with it (on 80 x 24, rows 2 to 25); otherwise the window moves just enough to
// keep the cursor in view.
void follow_cursor(Renderer& renderer, const Frame& frame) {
    Window window = window_of(renderer, frame);
    int legend_top = frame.height - window.rows;  // the window whose last row is the key line
    if (legend_top > 0 && frame.cursor_row > legend_top && legend_shown(renderer, frame)) {
        renderer.window_top = legend_top;
    } else {
        renderer.window_top =
            follow(renderer.window_top, frame.cursor_row, window.rows, frame.height);
    }
    renderer.window_left = follow(renderer.window_left, std::min(frame.cursor_column, frame.width),
                                  window.columns, frame.width);
}

// The end's window shows as much of the screen's top-left as keeps the cursor in view: the
// written word and where the cursor stands, the shell going on below.
void frame_the_end(Renderer& renderer, const Frame& frame) {
    Window window = window_of(renderer, frame);
    renderer.window_top = std::clamp(frame.cursor_row - window.rows, 0, frame.height - window.rows);
    int column = std::min(frame.cursor_column, frame.width);
    renderer.window_left = std::clamp(column - window.columns, 0, frame.width - window.columns);
}

enum class FrameKind : std::uint8_t { during, last };

void draw_frame(Renderer& renderer, const Frame& frame, std::string& out,
                FrameKind kind = FrameKind::during) {
    fit_model(renderer, frame);
    if (renderer.setup_needed) set_up(renderer, out);
    if (frame.cleared >= 0) {
        renderer.outside_attribute = frame.cleared;
        renderer.outside_due = true;
    }
    if (kind == FrameKind::last) {
        frame_the_end(renderer, frame);
    } else {
        follow_cursor(renderer, frame);
    }
    mark_changed_rows(renderer, frame);
    take_cursor_from_cell(renderer, frame);
    scroll_if_cheaper(renderer, frame, out);
    clear_if_cheaper(renderer, frame, out);
    draw_cells(renderer, frame, out);
    if (renderer.outside_due) paint_outside(renderer, frame, out);
    remember_frame(renderer, frame);
}

}  // namespace
}  // namespace rendering

using namespace rendering;

void renderer_start(Renderer& renderer, const TerminalTraits& traits, const Frame& first,
                    std::string& out, TerminalLedger* ledger) {
    renderer = Renderer{};
    renderer.traits = traits;
    renderer.ledger = ledger;
    renderer.model_rows = first.height;
    renderer.model_columns = first.width;
    fill_glyph_table(renderer.glyphs, traits);
    forget_screen(renderer);
    follow_cursor(renderer, first);
    Window window = window_of(renderer, first);
    for (int row = 1; row <= window.rows; ++row) {
        for (int column = 1; column <= window.columns; ++column) {
            shown_at(renderer, row, column) = {model_at(renderer, first, row, column),
                                               CellKnowledge::assumed};
        }
    }
    set_up(renderer, out);
}

void render_frame(Renderer& renderer, const Frame& frame, std::string& out) {
    bool show = frame.cursor != CursorShape::hidden;
    if (!show) hide_cursor(renderer, out);
    draw_frame(renderer, frame, out);
    if (show) place_cursor(renderer, frame, out);
}

void renderer_resize(Renderer& renderer, int rows, int columns) {
    renderer.traits.rows = rows;
    renderer.traits.columns = columns;
    forget_screen(renderer);
}

void renderer_invalidate(Renderer& renderer) {
    forget_screen(renderer);
    renderer.pen = -1;
    renderer.visibility = CursorVisibility::unknown;
    renderer.shape = CursorShape::hidden;
    renderer.cursor_colour = -1;
    renderer.cursor_cell_row = 0;
    renderer.cursor_cell_column = 0;
}

void renderer_given_back(Renderer& renderer) {
    renderer_invalidate(renderer);
    ledger_given_back(ledger_of(renderer));
    renderer.setup_needed = true;
}

void render_final(Renderer& renderer, const Frame& frame, std::string& out) {
    draw_frame(renderer, frame, out, FrameKind::last);
    int row = fresh_row(renderer, frame);
    std::string move = fresh_line_move(renderer, row, renderer.cursor_row, renderer.cursor_column);
    // Everything is given back before the move, so that a row scrolled in by the line feed
    // is the terminal's own.
    out += ledger_give_back_bytes(ledger_of(renderer));
    ledger_given_back(ledger_of(renderer));
    out += move;
    renderer.cursor_row = std::min(row, renderer.traits.rows);
    renderer.cursor_column = 1;
    renderer.pen = -1;
    renderer.visibility = CursorVisibility::shown;
    renderer.shape = CursorShape::hidden;
}

std::string renderer_restore_bytes(const Renderer& renderer, const Frame& frame) {
    std::string bytes;
    // A cell that shows the PC's cursor is drawn as it is first.
    if (renderer.cursor_cell_row > 0) {
        Cell cell =
            model_at(renderer, frame, renderer.cursor_cell_row, renderer.cursor_cell_column);
        bytes += cursor_position(renderer.cursor_cell_row, renderer.cursor_cell_column);
        append_attribute(renderer.traits, cell.attribute, -1, bytes);
        bytes += renderer.glyphs.bytes[cell.code];
    }
    bytes += ledger_give_back_bytes(ledger_of(renderer));
    // Where the terminal's cursor is when a signal comes is not known: the move is absolute.
    bytes += fresh_line_move(renderer, fresh_row(renderer, frame), 0, 0);
    return bytes;
}

}  // namespace zorble
