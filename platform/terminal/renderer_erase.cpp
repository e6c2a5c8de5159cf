// The renderer's erases and scrolls: runs of blanks erased, the whole terminal cleared, rows
// scrolled as the frame's hint says, each only where it is cheaper than drawing the cells,
// and the terminal's cells outside the model painted in the last clear's background.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/terminal/renderer_parts.h"

namespace zorble::rendering {
namespace {

constexpr std::string_view full_region = "\x1b[r";
// The scroll region reset without moving the cursor.
constexpr std::string_view region_back = "\x1b\x37\x1b[r\x1b\x38";
constexpr std::string_view clear_whole_screen = "\x1b[2J";
constexpr std::string_view erase_line_end = "\x1b[K";
// The shortest erase: ESC [ K, or ESC [ X for one cell.
constexpr int shortest_erase = 3;
// A scroll of more rows than this is sent as one SU instead of line feeds.
constexpr int most_line_feeds = 4;
// Where erasing cannot paint the cells outside the model, blanks are written up to here: a
// terminal reported larger is not painted further.
constexpr int most_painted_rows = 300;
constexpr int most_painted_columns = 1000;

// Cells of rows first..last (terminal rows, inside the window) that do not look like the
// frame's, where the shown cells of those rows start at shown (row first).
int mismatches(const Renderer& renderer, const Frame& frame, const ShownCell* shown, int first,
               int last) {
    int columns = window_of(renderer, frame).columns;
    int count = 0;
    for (int row = first; row <= last; ++row) {
        const ShownCell* shown_row =
            shown + static_cast<std::ptrdiff_t>((row - first) * renderer.shown_columns);
        for (int column = 1; column <= columns; ++column) {
            if (!looks_same(renderer, shown_row[column - 1],
                            model_at(renderer, frame, row, column))) {
                ++count;
            }
        }
    }
    return count;
}

// ---- the whole terminal cleared ----

// A clear can paint the whole window: the terminal erases in the background colour, and the
// window is the whole terminal or the cells outside it are due to show a clear's background.
bool clear_may_paint(const Renderer& renderer, const Window& window) {
    bool outside_due = renderer.outside_due && renderer.outside_attribute >= 0;
    return renderer.traits.bce && (window_covers_terminal(renderer, window) || outside_due);
}

// The cells that do not show the frame yet, in the rows' dirty spans (every other cell does).
int differing_cells(const Renderer& renderer, const Frame& frame, const Window& window) {
    int differing = 0;
    for (int row = renderer.dirty_top; row > 0 && row <= renderer.dirty_bottom; ++row) {
        RowSpan span = dirty_span(renderer, row);
        if (span.first == 0) continue;
        int last = std::min<int>(span.last, window.columns);
        for (int column = span.first; column <= last; ++column) {
            Cell wanted = model_at(renderer, frame, row, column);
            if (!looks_same(renderer, shown_at(renderer, row, column), wanted)) ++differing;
        }
    }
    return differing;
}

// The frame's blanks, counted by background, each with an attribute that draws it.
struct Blanks {
    std::array<int, 8> count{};
    std::array<int, 8> attribute{};
};

// Counts the blanks; false where a cell the program left alone shows what the terminal had
// at the start, which a clear would wipe.
bool count_blanks(const Renderer& renderer, const Frame& frame, const Window& window,
                  Blanks& blanks) {
    for (int row = 1; row <= window.rows; ++row) {
        for (int column = 1; column <= window.columns; ++column) {
            Cell wanted = model_at(renderer, frame, row, column);
            const ShownCell& shown = shown_at(renderer, row, column);
            if (shown.knowledge == CellKnowledge::assumed && looks_same(renderer, shown, wanted)) {
                return false;
            }
            if (is_space(renderer, wanted.code)) {
                int background = background_of(wanted.attribute);
                ++blanks.count[background];
                blanks.attribute[background] = wanted.attribute;
            }
        }
    }
    return true;
}

int commonest_background(const Blanks& blanks) {
    return static_cast<int>(std::max_element(blanks.count.begin(), blanks.count.end()) -
                            blanks.count.begin());
}

// The clear, and the cells it leaves to draw, cost less than drawing the differing cells.
bool clear_pays(int cells, int blanks, int differing) {
    int after = cells - blanks;
    return after + static_cast<int>(clear_whole_screen.size()) + pen_change_cost < differing;
}

// A clear in the background of the attribute: every shown cell becomes a blank of the pen.
void send_clear(Renderer& renderer, int attribute, std::string& out) {
    if (renderer.pen < 0 || background_of(renderer.pen) != background_of(attribute)) {
        set_pen(renderer, attribute, out);
    }
    out += clear_whole_screen;
    renderer.cursor_cell_row = 0;  // the cursor drawn in a cell went with the clear
    std::fill(renderer.shown.begin(), renderer.shown.end(),
              ShownCell{{32, static_cast<std::uint8_t>(renderer.pen)}, CellKnowledge::drawn});
    for (int row = 1; row <= renderer.shown_rows; ++row)
        mark_row_dirty(renderer, row);
    renderer.outside_due = false;
}

// ---- scrolls ----

struct Scroll {
    int top = 0;  // terminal rows of the region
    int bottom = 0;
    int count = 0;
    int pen = -1;  // the pen the rows come in with (with background-colour erase)
};

// The frame's scroll hint in terminal rows, when the terminal can scroll those rows.
bool scroll_of(const Renderer& renderer, const Frame& frame, Scroll& scroll) {
    const ScrollHint& hint = frame.scroll;
    Window window = window_of(renderer, frame);
    if (hint.count <= 0 || window.columns != renderer.traits.columns) return false;
    if (!renderer.traits.scroll_region) return false;  // the rows are drawn again
    scroll.top = std::max(hint.top - renderer.window_top, 1);
    scroll.bottom = std::min(hint.bottom - renderer.window_top, window.rows);
    scroll.count = hint.count;
    if (scroll.bottom - scroll.top + 1 <= scroll.count) return false;
    if (renderer.traits.bce) {
        Cell incoming = model_at(renderer, frame, scroll.bottom, 1);
        bool fits =
            renderer.pen >= 0 && background_of(renderer.pen) == background_of(incoming.attribute);
        int pen = fits ? renderer.pen : incoming.attribute;
        if (erase_paints(renderer, pen)) scroll.pen = pen;
    }
    return true;
}

// The region's rows as the terminal shows them after the scroll.
std::vector<ShownCell> scrolled_rows(const Renderer& renderer, const Scroll& scroll) {
    auto row_start = [&](int row) {
        return renderer.shown.begin() + (row - 1) * renderer.shown_columns;
    };
    std::vector<ShownCell> rows(row_start(scroll.top + scroll.count), row_start(scroll.bottom + 1));
    ShownCell incoming{};  // not known without background-colour erase
    if (scroll.pen >= 0) {
        incoming = {{32, static_cast<std::uint8_t>(scroll.pen)}, CellKnowledge::drawn};
    }
    rows.resize(static_cast<std::size_t>((scroll.bottom - scroll.top + 1) * renderer.shown_columns),
                incoming);
    return rows;
}

bool line_feeds_scroll(const Renderer& renderer, const Scroll& scroll) {
    return scroll.count <= most_line_feeds || !renderer.traits.scrolls_by_count;
}

int scroll_cost(const Renderer& renderer, const Scroll& scroll) {
    bool region_set = renderer.region_top == scroll.top && renderer.region_bottom == scroll.bottom;
    int cost = region_set ? 0 : 8;
    if (scroll.pen != renderer.pen) cost += pen_change_cost;
    return cost + (line_feeds_scroll(renderer, scroll) ? 6 + scroll.count : 5);
}

void set_region(Renderer& renderer, const Scroll& scroll, std::string& out) {
    if (scroll.top == 1 && scroll.bottom == renderer.traits.rows) {
        out += full_region;
    } else {
        out += "\x1b[";
        append_number(out, scroll.top);
        out += ';';
        append_number(out, scroll.bottom);
        out += 'r';
    }
    renderer.region_top = scroll.top;
    renderer.region_bottom = scroll.bottom;
    ledger_record(ledger_of(renderer), TerminalChange::scroll_region, region_back);
    renderer.cursor_row = 1;  // setting the region homes the cursor
    renderer.cursor_column = 1;
}

void send_scroll(Renderer& renderer, const Frame& frame, const Scroll& scroll, std::string& out) {
    if (renderer.region_top != scroll.top || renderer.region_bottom != scroll.bottom) {
        set_region(renderer, scroll, out);
    }
    if (scroll.pen >= 0) set_pen(renderer, scroll.pen, out);
    // A cursor drawn in a cell moves with the rows; the cell it leaves is not known.
    if (renderer.cursor_cell_row >= scroll.top && renderer.cursor_cell_row <= scroll.bottom) {
        renderer.cursor_cell_row = 0;
    }
    if (line_feeds_scroll(renderer, scroll)) {
        if (renderer.cursor_row != scroll.bottom) move_to(renderer, frame, scroll.bottom, 1, out);
        out.append(static_cast<std::size_t>(scroll.count), '\n');
        // Where the terminal's output still turns LF into CR LF the column becomes 1.
        if (renderer.cursor_column != 1) renderer.cursor_column = 0;
    } else {
        out += csi(scroll.count, 'S');
    }
}

}  // namespace

// Where the terminal has background-colour erase, and keeps the intensity (the Linux console
// erases with it dropped).
bool erase_paints(const Renderer& renderer, int attribute) {
    return renderer.traits.bce && (renderer.traits.erase_keeps_bold || (attribute & 8) == 0);
}

// Erases from (row, column) on when the frame has blanks of one background there and
// erasing them is shorter than drawing them. Past the row's dirty span every cell looks
// right already: a run with too few differing cells by then is given up.
bool erase_run(Renderer& renderer, const Frame& frame, int row, int column, std::string& out) {
    int columns = window_of(renderer, frame).columns;
    Cell first = model_at(renderer, frame, row, column);
    if (!is_space(renderer, first.code) || !erase_paints(renderer, first.attribute)) return false;
    int dirty_last = dirty_span(renderer, row).last;
    int end = column;
    int differing = 0;
    for (; end <= columns; ++end) {
        if (end > dirty_last && differing <= shortest_erase) return false;
        Cell wanted = model_at(renderer, frame, row, end);
        const ShownCell& shown = shown_at(renderer, row, end);
        bool same = looks_same(renderer, shown, wanted);
        // What the terminal had at start is never erased where the program left it alone.
        bool keep = same && shown.knowledge == CellKnowledge::assumed;
        bool cursor_cell = row == renderer.cursor_cell_row && end == renderer.cursor_cell_column;
        if (!is_space(renderer, wanted.code) ||
            background_of(wanted.attribute) != background_of(first.attribute) || keep ||
            cursor_cell) {
            break;
        }
        if (!same) ++differing;
    }
    bool to_line_end = end > columns && columns == renderer.traits.columns;
    std::string erase = to_line_end ? std::string(erase_line_end) : csi(end - column, 'X');
    int cost = static_cast<int>(erase.size()) + (pen_fits(renderer, first) ? 0 : pen_change_cost);
    if (differing <= cost) return false;
    move_to(renderer, frame, row, column, out);
    if (!pen_fits(renderer, first)) set_pen(renderer, first.attribute, out);
    out += erase;
    int last = to_line_end ? renderer.traits.columns : end - 1;
    for (int erased = column; erased <= last; ++erased) {
        shown_at(renderer, row, erased) = {{32, static_cast<std::uint8_t>(renderer.pen)},
                                           CellKnowledge::drawn};
    }
    widen_dirty(renderer, row, column, last);
    return true;
}

// Clears the whole terminal when the frame is mostly blanks of one background that the
// terminal does not show yet; on a terminal larger than the model, only where the cells
// outside it are due to show that background.
void clear_if_cheaper(Renderer& renderer, const Frame& frame, std::string& out) {
    Window window = window_of(renderer, frame);
    if (!clear_may_paint(renderer, window)) return;
    int cells = window.rows * window.columns;
    if (!clear_may_pay(renderer, window)) return;  // no more cells differ than the dirty rows hold
    int differing = differing_cells(renderer, frame, window);
    if (differing * 2 < cells) return;  // drawing them, and erasing runs, is cheaper
    Blanks blanks;
    if (!count_blanks(renderer, frame, window, blanks)) return;
    int background = commonest_background(blanks);
    if (!clear_pays(cells, blanks.count[background], differing)) return;
    bool outside_fits = background == background_of(renderer.outside_attribute);
    if (!window_covers_terminal(renderer, window) && !outside_fits) return;
    int attribute = blanks.attribute[background];
    if (!erase_paints(renderer, attribute)) return;
    send_clear(renderer, attribute, out);
}

void scroll_if_cheaper(Renderer& renderer, const Frame& frame, std::string& out) {
    Scroll scroll;
    if (!scroll_of(renderer, frame, scroll)) return;
    std::vector<ShownCell> after = scrolled_rows(renderer, scroll);
    const ShownCell* before = &shown_at(renderer, scroll.top, 1);
    int unscrolled = mismatches(renderer, frame, before, scroll.top, scroll.bottom);
    int scrolled = mismatches(renderer, frame, after.data(), scroll.top, scroll.bottom) +
                   scroll_cost(renderer, scroll);
    if (scrolled >= unscrolled) return;
    send_scroll(renderer, frame, scroll, out);
    std::copy(after.begin(), after.end(),
              renderer.shown.begin() + (scroll.top - 1) * renderer.shown_columns);
    for (int row = scroll.top; row <= scroll.bottom; ++row)
        mark_row_dirty(renderer, row);
}

// The terminal's cells right of and below the model, in the last clear's background: erased
// where erasing paints it, else overwritten with blanks (up to a bound, so that a huge
// reported size costs no more than a large real one).
void paint_outside(Renderer& renderer, const Frame& frame, std::string& out) {
    renderer.outside_due = false;
    bool right = renderer.traits.columns > frame.width;
    bool below = renderer.traits.rows > frame.height;
    if (renderer.outside_attribute < 0 || (!right && !below)) return;
    Window window = window_of(renderer, frame);
    Cell blank{32, static_cast<std::uint8_t>(renderer.outside_attribute)};
    if (!pen_fits(renderer, blank)) set_pen(renderer, blank.attribute, out);
    bool erase = renderer.traits.bce;
    int last_row = erase ? window.rows + 1 : std::min(renderer.traits.rows, most_painted_rows);
    int last_column = std::min(renderer.traits.columns, most_painted_columns);
    for (int row = 1; right && row <= window.rows; ++row) {
        out += cursor_position(row, window.columns + 1);
        if (erase) {
            out += erase_line_end;
        } else {
            int end = left_alone(renderer, row, last_column) ? last_column - 1 : last_column;
            out.append(static_cast<std::size_t>(std::max(end - window.columns, 0)), ' ');
        }
    }
    for (int row = window.rows + 1; below && row <= last_row; ++row) {
        out += cursor_position(row, 1);
        if (erase) {
            out += "\x1b[J";  // erases every row below as well
        } else {
            int end = left_alone(renderer, row, last_column) ? last_column - 1 : last_column;
            out.append(static_cast<std::size_t>(end), ' ');
        }
    }
    renderer.cursor_row = 0;  // the last column, where terminals differ: moved from scratch
    renderer.cursor_column = 0;
}

}  // namespace zorble::rendering
