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
    const std::string& glyph = renderer.glyphs.bytes[cell.code];
    if (glyph.size() == 1) {
        out.push_back(glyph[0]);
    } else {
        out += glyph;
    }
    shown_at(renderer, row, column) = {{cell.code, static_cast<std::uint8_t>(renderer.pen)},
                                       CellKnowledge::drawn};
    if (row == renderer.cursor_cell_row && column == renderer.cursor_cell_column) {
        renderer.cursor_cell_row = 0;  // drawn over: the cursor is drawn in it again
    }
    step_past(renderer, column);
}

void mark_row_dirty(Renderer& renderer, int row) {
    widen_dirty(renderer, row, 1, renderer.shown_columns);
}

void widen_dirty(Renderer& renderer, int row, int first, int last) {
    widen_row_span(renderer.dirty.data(), renderer.dirty_top, renderer.dirty_bottom, row, first,
                   last);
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

// The lowest terminal row from the bottom up to row that shows a glyph; 0: none. Each cell
// is looked at.
int lowest_glyph_scanned(const Renderer& renderer, const Frame& frame, int row) {
    Window window = window_of(renderer, frame);
    for (int below = window.rows; below >= row; --below) {
        for (int column = 1; column <= window.columns; ++column) {
            if (!is_blank(renderer, model_at(renderer, frame, below, column).code)) return below;
        }
    }
    return 0;
}

// The same from the glyphs counted with the last frame (the frame itself once it is drawn),
// where the window shows whole model rows.
int lowest_glyph_counted(const Renderer& renderer, const Frame& frame, int row) {
    const DrawnFrame& last = renderer.last;
    Window window = window_of(renderer, frame);
    bool counted = !last.cells.empty() && last.width == frame.width &&
                   last.height == frame.height && renderer.window_left == 0 &&
                   window.columns == frame.width;
    if (!counted) return lowest_glyph_scanned(renderer, frame, row);
    int lowest = last.lowest_glyph_row - renderer.window_top;
    if (lowest <= window.rows) return lowest >= row ? lowest : 0;
    // The lowest glyph is below the window: the window's own rows are looked at.
    const int* glyphs = last.glyphs.data() + renderer.window_top - 1;  // by terminal row
    for (int below = window.rows; below >= row; --below) {
        if (glyphs[below] > 0) return below;
    }
    return 0;
}

using GlyphFinder = int (*)(const Renderer& renderer, const Frame& frame, int row);

// The terminal row where the shell goes on after the end: the logical cursor's row when the
// cursor stands in column 1 and no row at or below it shows a glyph; otherwise the first row
// below the cursor and below every row with a glyph. A pending wrap stands in column 1 of the
// row below. One past the terminal's last row means a line feed there.
int fresh_row(const Renderer& renderer, const Frame& frame, GlyphFinder lowest_glyph_from) {
    Window window = window_of(renderer, frame);
    int row = frame.cursor_row - renderer.window_top;
    bool at_line_start = frame.cursor_column == 1;
    if (frame.cursor_column > frame.width) {
        ++row;
        at_line_start = true;
    }
    row = std::clamp(row, 1, window.rows + 1);
    // Only the rows at or below the cursor decide.
    int lowest_glyph = lowest_glyph_from(renderer, frame, row);
    if (at_line_start && renderer.window_left == 0 && lowest_glyph < row) return row;
    return std::max(row, lowest_glyph) + 1;
}

// The restore bytes for a terminal that shows the frame, with the shell going on at row.
std::string restore_bytes(const Renderer& renderer, const Frame& frame, int row) {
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
    bytes += fresh_line_move(renderer, row, 0, 0);
    return bytes;
}

// The restore bytes made again only where what they are made from changed.
void keep_restore_ready(Renderer& renderer, const Frame& frame) {
    RestoreSource source{fresh_row(renderer, frame, lowest_glyph_counted),
                         renderer.cursor_cell_row,
                         renderer.cursor_cell_column,
                         {},
                         ledger_of(renderer).changes,
                         renderer.traits.rows};
    if (source.cursor_cell_row > 0) {
        source.cursor_cell =
            model_at(renderer, frame, source.cursor_cell_row, source.cursor_cell_column);
    }
    if (renderer.restore_made > 0 && source == renderer.restore_source) return;
    renderer.restore_source = source;
    renderer.restore = restore_bytes(renderer, frame, source.fresh_row);
    ++renderer.restore_made;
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
    renderer.dirty.assign(static_cast<std::size_t>(renderer.shown_rows), RowSpan{});
    renderer.dirty_top = 0;
    renderer.dirty_bottom = 0;
    for (int row = 1; row <= renderer.shown_rows; ++row)
        mark_row_dirty(renderer, row);
    renderer.last.cells.clear();
    renderer.cursor_row = 0;
    renderer.cursor_column = 0;
    renderer.region_top = 0;
    renderer.region_bottom = 0;
    renderer.outside_due = true;
}

void forget_dirty(Renderer& renderer) {
    clear_row_spans(renderer.dirty.data(), renderer.dirty_top, renderer.dirty_bottom);
}

int glyphs_in(const Renderer& renderer, const Cell* cells, int count) {
    int glyphs = 0;
    for (const Cell* cell = cells; cell != cells + count; ++cell) {
        if (!is_blank(renderer, cell->code)) ++glyphs;
    }
    return glyphs;
}

// The lowest model row at or above row with a glyph; 0: none.
int lowest_glyph_from(const DrawnFrame& last, int row) {
    while (row > 0 && last.glyphs[static_cast<std::size_t>(row - 1)] == 0)
        --row;
    return row;
}

// The last frame takes the changed columns of a model row, and its glyph counts follow them.
void remember_span(Renderer& renderer, const Frame& frame, int row, int first, int last) {
    DrawnFrame& drawn = renderer.last;
    int count = last - first + 1;
    auto start = static_cast<std::size_t>((row - 1) * frame.width + first - 1);
    const Cell* now = frame.cells + start;
    Cell* kept = drawn.cells.data() + start;
    int& glyphs = drawn.glyphs[static_cast<std::size_t>(row - 1)];
    glyphs += glyphs_in(renderer, now, count) - glyphs_in(renderer, kept, count);
    std::copy_n(now, count, kept);
    if (glyphs > 0 && row > drawn.lowest_glyph_row) drawn.lowest_glyph_row = row;
    if (glyphs == 0 && row == drawn.lowest_glyph_row) {
        drawn.lowest_glyph_row = lowest_glyph_from(drawn, row - 1);
    }
}

// Whether the frame's cells of a terminal row's columns first..last differ from the last
// frame's.
bool span_differs(const Renderer& renderer, const Frame& frame, int row, int first, int last) {
    auto start = static_cast<std::size_t>((row - 1 + renderer.window_top) * frame.width +
                                          renderer.window_left + first - 1);
    const Cell* now = frame.cells + start;
    return !std::equal(now, now + (last - first + 1), renderer.last.cells.data() + start);
}

// The frame says which columns of each row changed: only those are looked at, and the last
// frame takes only those.
void take_changed_spans(Renderer& renderer, const Frame& frame) {
    forget_dirty(renderer);
    Window window = window_of(renderer, frame);
    const FrameChanges& changed = frame.changed;
    int bottom = std::min(changed.bottom, frame.height);
    for (int row = std::max(changed.top, 1); changed.top > 0 && row <= bottom; ++row) {
        RowSpan span = changed.rows[row - 1];
        if (span.first == 0) continue;
        int first = std::max<int>(span.first, 1);
        int last = std::min<int>(span.last, frame.width);
        if (first > last) continue;
        int shown_row = row - renderer.window_top;
        int shown_first = std::max(first - renderer.window_left, 1);
        int shown_last = std::min(last - renderer.window_left, window.columns);
        bool shown = shown_row >= 1 && shown_row <= window.rows && shown_first <= shown_last;
        // A span may be wider than what changed: cells written as they were are no change.
        if (shown && span_differs(renderer, frame, shown_row, shown_first, shown_last)) {
            widen_dirty(renderer, shown_row, shown_first, shown_last);
        }
        remember_span(renderer, frame, row, first, last);
    }
    // The cell left alone never shows the frame: where its row is looked at, so is the cell.
    int last_row = renderer.traits.rows;
    int last_column = renderer.traits.columns;
    bool in_window = last_row <= window.rows && last_column <= window.columns;
    if (in_window && left_alone(renderer, last_row, last_column) &&
        dirty_span(renderer, last_row).first > 0) {
        widen_dirty(renderer, last_row, last_column, last_column);
    }
}

// Each row compared with the last frame's: looked at whole where it differs.
void mark_rows_compared(Renderer& renderer, const Frame& frame, bool comparable) {
    forget_dirty(renderer);
    Window window = window_of(renderer, frame);
    for (int row = 1; row <= window.rows; ++row) {
        auto start = static_cast<std::size_t>((row - 1 + renderer.window_top) * frame.width +
                                              renderer.window_left);
        // Cells are two bytes without padding: rows compare as bytes.
        bool same =
            comparable && std::memcmp(frame.cells + start, renderer.last.cells.data() + start,
                                      sizeof(Cell) * static_cast<std::size_t>(window.columns)) == 0;
        if (!same) mark_row_dirty(renderer, row);
    }
}

// Every row of the window shows the last frame when it is drawn, so a row that holds what
// it held then needs nothing. Returns whether the frame's own spans said what changed (and
// the last frame took them).
bool mark_changed_rows(Renderer& renderer, const Frame& frame) {
    const DrawnFrame& last = renderer.last;
    bool comparable = !last.cells.empty() && last.width == frame.width &&
                      last.height == frame.height && last.window_top == renderer.window_top &&
                      last.window_left == renderer.window_left;
    // A clear may have changed any cell, whatever the spans say.
    bool spans = comparable && frame.changed.rows != nullptr && frame.cleared < 0;
    if (spans) {
        take_changed_spans(renderer, frame);
    } else {
        mark_rows_compared(renderer, frame, comparable);
    }
    return spans;
}

void remember_whole_frame(Renderer& renderer, const Frame& frame) {
    DrawnFrame& last = renderer.last;
    last.cells.assign(frame.cells, frame.cells + frame.width * frame.height);
    last.glyphs.resize(static_cast<std::size_t>(frame.height));
    for (int row = 0; row < frame.height; ++row) {
        last.glyphs[static_cast<std::size_t>(row)] =
            glyphs_in(renderer, frame.cells + row * frame.width, frame.width);
    }
    last.lowest_glyph_row = lowest_glyph_from(last, frame.height);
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

// Draws the cells of the row's dirty span that do not look like the frame's. An erase widens
// the span to what it erased, which is looked at again.
void draw_row(Renderer& renderer, const Frame& frame, int row, int columns, std::string& out) {
    const RowSpan& span = renderer.dirty[static_cast<std::size_t>(row - 1)];
    if (span.first == 0) return;
    for (int column = span.first; column <= std::min<int>(span.last, columns); ++column) {
        Cell wanted = model_at(renderer, frame, row, column);
        if (looks_same(renderer, shown_at(renderer, row, column), wanted)) continue;
        if (last_cell_written_by_insert(renderer, row, column)) {
            write_last_cell_by_insert(renderer, frame, row, column, out);
            continue;
        }
        if (left_alone(renderer, row, column)) continue;
        bool erasable = renderer.traits.bce && is_space(renderer, wanted.code);
        if (erasable && erase_run(renderer, frame, row, column, out)) continue;
        move_to(renderer, frame, row, column, out);
        write_cell(renderer, row, column, wanted, out);
    }
}

void draw_cells(Renderer& renderer, const Frame& frame, std::string& out) {
    Window window = window_of(renderer, frame);
    for (int row = renderer.dirty_top; row > 0 && row <= renderer.dirty_bottom; ++row)
        draw_row(renderer, frame, row, window.columns, out);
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
    if (window.rows == frame.height && window.columns == frame.width) {
        renderer.window_top = 0;  // the whole model in view
        renderer.window_left = 0;
        return;
    }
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
    bool spans = mark_changed_rows(renderer, frame);
    if (renderer.cursor_cell_row > 0) take_cursor_from_cell(renderer, frame);
    if (frame.scroll.count > 0) scroll_if_cheaper(renderer, frame, out);
    if (clear_may_pay(renderer, window_of(renderer, frame))) clear_if_cheaper(renderer, frame, out);
    draw_cells(renderer, frame, out);
    if (renderer.outside_due) paint_outside(renderer, frame, out);
    if (!spans) remember_whole_frame(renderer, frame);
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
    keep_restore_ready(renderer, first);
}

void render_frame(Renderer& renderer, const Frame& frame, std::string& out) {
    bool show = frame.cursor != CursorShape::hidden;
    if (!show) hide_cursor(renderer, out);
    draw_frame(renderer, frame, out);
    if (show) place_cursor(renderer, frame, out);
    keep_restore_ready(renderer, frame);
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
    int row = fresh_row(renderer, frame, lowest_glyph_scanned);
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
    return restore_bytes(renderer, frame, fresh_row(renderer, frame, lowest_glyph_scanned));
}

}  // namespace zorble
