#include "platform/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

static_assert(sizeof(Cell) == 2);

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view full_region = "\x1b[r";
// The scroll region reset without moving the cursor.
constexpr std::string_view region_back = "\x1b\x37\x1b[r\x1b\x38";
constexpr std::string_view cursor_colour_back = "\x1b]112\x1b\\";
constexpr std::string_view fresh_line = "\r\n";
constexpr std::string_view pen_reset = "\x1b[0m";
constexpr std::string_view clear_whole_screen = "\x1b[2J";
constexpr std::string_view erase_line_end = "\x1b[K";
// A scroll of more rows than this is sent as one SU instead of line feeds.
constexpr int most_line_feeds = 4;
// About what a change of the whole attribute costs, for the estimates.
constexpr int pen_change_cost = 12;
// Rewriting more cells than this to move across them is never the cheapest move.
constexpr int longest_rewrite = 8;
// Where erasing cannot paint the cells outside the model, blanks are written up to here: a
// terminal reported larger is not painted further.
constexpr int most_painted_rows = 300;
constexpr int most_painted_columns = 1000;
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

// The model cell shown at a terminal position inside the window.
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

// ESC [ n final, with n left out when it is 1 (the default of every sequence used here).
std::string csi(int number, char final) {
    std::string sequence = "\x1b[";
    if (number != 1) append_number(sequence, number);
    sequence += final;
    return sequence;
}

int ansi_colour(int pc_colour) {
    return ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
}

int background_of(int attribute) {
    return (attribute >> 4) & 7;
}

// The blink bit is sent only where the terminal shows it as blinking: the framebuffer console
// would show a bright background instead, where steady text is the nearer picture.
bool shows_blink(const TerminalTraits& traits, int attribute) {
    return (attribute & 128) != 0 && traits.blink;
}

// ESC[0;<fg>;<bg>[;5]m in the 16 ANSI colours: the whole attribute, so that nothing of the
// terminal's own colours shows through.
void append_ansi_attribute(const TerminalTraits& traits, int attribute, std::string& out) {
    int foreground = attribute & 15;
    out += "\x1b[0;";
    append_number(out, (foreground & 8 ? 90 : 30) + ansi_colour(foreground & 7));
    out += ';';
    append_number(out, 40 + ansi_colour(background_of(attribute)));
    if (shows_blink(traits, attribute)) out += ";5";
    out += 'm';
}

void append_rgb(int selector, int pc_colour, std::string& out) {
    append_number(out, selector);
    out += ";2";
    for (int channel : pc_colour_rgb[pc_colour]) {
        out += ';';
        append_number(out, channel);
    }
}

// The PC's own colours, sending only what differs from the pen the terminal has.
void append_direct_attribute(const TerminalTraits& traits, int attribute, int pen,
                             std::string& out) {
    bool whole = pen < 0;
    std::string parts = whole ? "0" : "";
    auto add = [&parts](auto append) {
        if (!parts.empty()) parts += ';';
        append();
    };
    if (whole || (pen & 15) != (attribute & 15)) {
        add([&] { append_rgb(38, attribute & 15, parts); });
    }
    if (whole || background_of(pen) != background_of(attribute)) {
        add([&] { append_rgb(48, background_of(attribute), parts); });
    }
    bool blink = shows_blink(traits, attribute);
    if (whole ? blink : blink != shows_blink(traits, pen)) {
        add([&] { parts += blink ? "5" : "25"; });
    }
    if (parts.empty()) return;  // a difference the terminal does not show
    out += "\x1b[";
    out += parts;
    out += 'm';
}

// No colour at all: the attribute as the PC's monochrome display showed it. Intensity is
// bold, foreground 1 on background 0 is underlined, foreground 0 on background 7 reversed.
void append_monochrome_attribute(const TerminalTraits& traits, int attribute, std::string& out) {
    int foreground = attribute & 7;
    int background = background_of(attribute);
    out += "\x1b[0";
    if (attribute & 8) out += ";1";
    if (foreground == 1 && background == 0) out += ";4";
    if (foreground == 0 && background == 7) out += ";7";
    if (shows_blink(traits, attribute)) out += ";5";
    out += 'm';
}

void append_attribute(const TerminalTraits& traits, int attribute, int pen, std::string& out) {
    if (!traits.colour) {
        append_monochrome_attribute(traits, attribute, out);
    } else if (traits.direct_colour) {
        append_direct_attribute(traits, attribute, pen, out);
    } else {
        append_ansi_attribute(traits, attribute, out);
    }
}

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

// The changes the start makes, in order; every one is recorded with its give-back.
struct ModeChange {
    TerminalChange change;
    std::string_view set;
    std::string_view give_back;
    bool kitty_only;  // only where the terminal told kitty's keyboard flags
};
constexpr ModeChange setup_changes[] = {
    // Alt sent as ESC, then the terminal's own setting back.
    {TerminalChange::alt_sends_escape, "\x1b[?1036s\x1b[?1036h", "\x1b[?1036r", false},
    {TerminalChange::autowrap, "\x1b[?7l", "\x1b[?7h", false},
    // kitty's keyboard protocol: the disambiguate flag pushed, and popped.
    {TerminalChange::kitty_keys, "\x1b[>1u", "\x1b[<u", true},
    {TerminalChange::cursor_hidden, "\x1b[?25l", "\x1b[?25h", false},
};

void set_up(Renderer& renderer, std::string& out) {
    for (const ModeChange& change : setup_changes) {
        if (change.kitty_only && !renderer.traits.kitty_keys) continue;
        out += change.set;
        ledger_record(ledger_of(renderer), change.change, change.give_back);
    }
    renderer.visibility = CursorVisibility::hidden;
    renderer.setup_needed = false;
}

// A glyph that shows no foreground: only its background can be seen.
bool is_blank(const Renderer& renderer, std::uint8_t code) {
    return renderer.glyphs.blank[code];
}

// A blank that erasing makes (NBSP is blank too, but erasing does not show it).
bool is_space(const Renderer& renderer, std::uint8_t code) {
    return renderer.glyphs.space[code];
}

void fill_glyph_table(GlyphTable& table, bool utf8) {
    for (int code = 0; code < 256; ++code) {
        auto index = static_cast<std::size_t>(code);
        std::string& bytes = table.bytes[index];
        append_cell_glyph(bytes, static_cast<std::uint8_t>(code), utf8);
        table.look[index] = static_cast<std::uint8_t>(
            std::find(table.bytes.begin(), table.bytes.end(), bytes) - table.bytes.begin());
        table.space[index] = bytes == " ";
        table.blank[index] = table.space[index] || bytes == "\xc2\xa0";
    }
}

// A blank shows only its background, except where the cursor takes the foreground of the
// cell it stands on (the Linux console's hardware cursor).
bool only_background_shows(const Renderer& renderer, std::uint8_t code) {
    return is_blank(renderer, code) && !renderer.traits.linux_console;
}

// Erasing paints blanks of this attribute: where the terminal has background-colour erase,
// and keeps the intensity (the Linux console erases with it dropped).
bool erase_paints(const Renderer& renderer, int attribute) {
    return renderer.traits.bce && (renderer.traits.erase_keeps_bold || (attribute & 8) == 0);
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

// The cell would look right if drawn with the terminal's pen as it is.
bool pen_fits(const Renderer& renderer, Cell cell) {
    if (renderer.pen < 0) return false;
    if (only_background_shows(renderer, cell.code)) {
        return background_of(renderer.pen) == background_of(cell.attribute);
    }
    return renderer.pen == cell.attribute;
}

void set_pen(Renderer& renderer, int attribute, std::string& out) {
    if (renderer.pen == attribute) return;
    append_attribute(renderer.traits, attribute, renderer.pen, out);
    renderer.pen = attribute;
    ledger_record(ledger_of(renderer), TerminalChange::pen, pen_reset);
}

// The terminal's cursor after a cell was written in the column. In the last column it stays
// put without autowrap; terminals differ enough there that the next move is made from scratch.
void step_past(Renderer& renderer, int column) {
    renderer.cursor_column = column < renderer.traits.columns ? column + 1 : 0;
}

// Draws a cell at the terminal's cursor, which is at (row, column).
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

// A line feed from this row moves down one row and scrolls nothing.
bool line_feed_safe(const Renderer& renderer, int row) {
    return renderer.region_top > 0 && row != renderer.region_bottom && row < renderer.traits.rows;
}

std::string cursor_position(int row, int column) {
    std::string sequence = "\x1b[";
    if (row != 1 || column != 1) append_number(sequence, row);
    if (column != 1) {
        sequence += ';';
        append_number(sequence, column);
    }
    sequence += 'H';
    return sequence;
}

// Bytes that draw the cells from..to-1 of a row again as they are, to move the cursor
// across them; -1 when that would change how one of them looks.
int rewrite_cost(const Renderer& renderer, const Frame& frame, int row, int from, int to) {
    if (to - from > longest_rewrite || to - 1 > renderer.shown_columns) return -1;
    int cost = 0;
    for (int column = from; column < to; ++column) {
        const ShownCell& shown =
            renderer
                .shown[static_cast<std::size_t>((row - 1) * renderer.shown_columns + column - 1)];
        Cell wanted = model_at(renderer, frame, row, column);
        if (shown.knowledge != CellKnowledge::drawn || !looks_same(renderer, shown, wanted) ||
            !pen_fits(renderer, wanted)) {
            return -1;
        }
        cost += static_cast<int>(renderer.glyphs.bytes[wanted.code].size());
    }
    return cost;
}

// One way of moving the cursor: control bytes, then optionally rewriting the cells from
// rewrite_from up to the target column.
struct Move {
    std::string bytes;
    int rewrite_from = 0;
    int cost = 0;
};

// From (row, from) to (row, column), after the bytes of a move that got there.
Move along_row(const Renderer& renderer, const Frame& frame, std::string bytes, int row, int from,
               int column) {
    if (from > column) {
        bytes += from - column == 1 ? std::string("\b") : csi(from - column, 'D');
        return {bytes, 0, static_cast<int>(bytes.size())};
    }
    if (from == column) return {bytes, 0, static_cast<int>(bytes.size())};
    std::string forward = csi(column - from, 'C');
    int rewrite = rewrite_cost(renderer, frame, row, from, column);
    if (rewrite >= 0 && rewrite <= static_cast<int>(forward.size())) {
        return {bytes, from, static_cast<int>(bytes.size()) + rewrite};
    }
    bytes += forward;
    return {bytes, 0, static_cast<int>(bytes.size())};
}

void keep_cheaper(Move& best, Move candidate) {
    if (candidate.cost < best.cost) best = std::move(candidate);
}

void move_to(Renderer& renderer, const Frame& frame, int row, int column, std::string& out) {
    if (renderer.cursor_row == row && renderer.cursor_column == column) return;
    std::string absolute = cursor_position(row, column);
    Move best{absolute, 0, static_cast<int>(absolute.size())};
    if (renderer.cursor_row == row) {
        if (renderer.cursor_column > 0) {
            keep_cheaper(best, along_row(renderer, frame, "", row, renderer.cursor_column, column));
        }
        keep_cheaper(best, along_row(renderer, frame, "\r", row, 1, column));
        std::string to_column = csi(column, 'G');
        keep_cheaper(best, {to_column, 0, static_cast<int>(to_column.size())});
    } else if (renderer.cursor_row > 0 && row == renderer.cursor_row + 1 &&
               line_feed_safe(renderer, renderer.cursor_row)) {
        keep_cheaper(best, along_row(renderer, frame, "\r\n", row, 1, column));
    }
    out += best.bytes;
    renderer.cursor_row = row;
    if (best.rewrite_from > 0) {
        renderer.cursor_column = best.rewrite_from;
        for (int from = best.rewrite_from; from < column; ++from) {
            write_cell(renderer, row, from, model_at(renderer, frame, row, from), out);
        }
    }
    renderer.cursor_column = column;
}

// Cells of rows first..last (terminal rows, inside the window) that do not look like the
// frame's, as shown by a picture of those rows that starts at row first.
int mismatches(const Renderer& renderer, const Frame& frame, const ShownCell* picture, int first,
               int last) {
    int columns = window_of(renderer, frame).columns;
    int count = 0;
    for (int row = first; row <= last; ++row) {
        const ShownCell* shown =
            picture + static_cast<std::ptrdiff_t>((row - first) * renderer.shown_columns);
        for (int column = 1; column <= columns; ++column) {
            if (!looks_same(renderer, shown[column - 1], model_at(renderer, frame, row, column))) {
                ++count;
            }
        }
    }
    return count;
}

// Erases from (row, column) on when the frame has blanks of one background there and
// erasing them is shorter than drawing them. Returns whether it erased.
bool erase_run(Renderer& renderer, const Frame& frame, int row, int column, std::string& out) {
    int columns = window_of(renderer, frame).columns;
    Cell first = model_at(renderer, frame, row, column);
    if (!is_space(renderer, first.code) || !erase_paints(renderer, first.attribute)) return false;
    int end = column;
    int differing = 0;
    for (; end <= columns; ++end) {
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
    return true;
}

// Clears the whole terminal when the frame is mostly blanks of one background that the
// terminal does not show yet; on a terminal larger than the model, only where the cells
// outside it are due to show that background.
void clear_if_cheaper(Renderer& renderer, const Frame& frame, std::string& out) {
    Window window = window_of(renderer, frame);
    bool whole_terminal = window_covers_terminal(renderer, window);
    bool outside_due = renderer.outside_due && renderer.outside_attribute >= 0;
    if (!renderer.traits.bce || (!whole_terminal && !outside_due)) return;
    int cells = window.rows * window.columns;
    int differing = 0;
    for (int row = 1; row <= window.rows; ++row) {
        if (!renderer.dirty_rows[static_cast<std::size_t>(row - 1)]) continue;
        const ShownCell* shown = &shown_at(renderer, row, 1);
        differing += mismatches(renderer, frame, shown, row, row);
    }
    if (differing * 2 < cells) return;  // drawing them, and erasing runs, is cheaper
    std::array<int, 8> blanks{};
    std::array<int, 8> attribute_of{};
    for (int row = 1; row <= window.rows; ++row) {
        for (int column = 1; column <= window.columns; ++column) {
            Cell wanted = model_at(renderer, frame, row, column);
            const ShownCell& shown = shown_at(renderer, row, column);
            if (shown.knowledge == CellKnowledge::assumed && looks_same(renderer, shown, wanted)) {
                return;  // a clear would wipe what the program left alone
            }
            if (is_space(renderer, wanted.code)) {
                int background = background_of(wanted.attribute);
                ++blanks[background];
                attribute_of[background] = wanted.attribute;
            }
        }
    }
    int background =
        static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
    int after = cells - blanks[background];
    if (after + static_cast<int>(clear_whole_screen.size()) + pen_change_cost >= differing) {
        return;
    }
    if (!whole_terminal && background != background_of(renderer.outside_attribute)) return;
    if (!erase_paints(renderer, attribute_of[background])) return;
    if (renderer.pen < 0 || background_of(renderer.pen) != background) {
        set_pen(renderer, attribute_of[background], out);
    }
    out += clear_whole_screen;
    renderer.cursor_cell_row = 0;  // the cursor drawn in a cell went with the clear
    std::fill(renderer.shown.begin(), renderer.shown.end(),
              ShownCell{{32, static_cast<std::uint8_t>(renderer.pen)}, CellKnowledge::drawn});
    std::fill(renderer.dirty_rows.begin(), renderer.dirty_rows.end(), true);
    renderer.outside_due = false;
}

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

int scroll_cost(const Renderer& renderer, const Scroll& scroll) {
    bool region_set = renderer.region_top == scroll.top && renderer.region_bottom == scroll.bottom;
    int cost = region_set ? 0 : 8;
    if (scroll.pen != renderer.pen) cost += pen_change_cost;
    return cost + (scroll.count <= most_line_feeds ? 6 + scroll.count : 5);
}

void send_scroll(Renderer& renderer, const Frame& frame, const Scroll& scroll, std::string& out) {
    if (renderer.region_top != scroll.top || renderer.region_bottom != scroll.bottom) {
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
    if (scroll.pen >= 0) set_pen(renderer, scroll.pen, out);
    // A cursor drawn in a cell moves with the rows; the cell it leaves is not known.
    if (renderer.cursor_cell_row >= scroll.top && renderer.cursor_cell_row <= scroll.bottom) {
        renderer.cursor_cell_row = 0;
    }
    if (scroll.count <= most_line_feeds) {
        if (renderer.cursor_row != scroll.bottom) move_to(renderer, frame, scroll.bottom, 1, out);
        out.append(static_cast<std::size_t>(scroll.count), '\n');
        // Where the terminal's output still turns LF into CR LF the column becomes 1.
        if (renderer.cursor_column != 1) renderer.cursor_column = 0;
    } else {
        out += csi(scroll.count, 'S');
    }
}

// Scrolls the terminal's rows as the frame's hint says, when that is cheaper than drawing
// the rows again.
void scroll_if_cheaper(Renderer& renderer, const Frame& frame, std::string& out) {
    Scroll scroll;
    if (!scroll_of(renderer, frame, scroll)) return;
    std::vector<ShownCell> after = scrolled_rows(renderer, scroll);
    const ShownCell* before =
        renderer.shown.data() +
        static_cast<std::ptrdiff_t>((scroll.top - 1) * renderer.shown_columns);
    int unscrolled = mismatches(renderer, frame, before, scroll.top, scroll.bottom);
    int scrolled = mismatches(renderer, frame, after.data(), scroll.top, scroll.bottom) +
                   scroll_cost(renderer, scroll);
    if (scrolled >= unscrolled) return;
    send_scroll(renderer, frame, scroll, out);
    std::copy(after.begin(), after.end(),
              renderer.shown.begin() + (scroll.top - 1) * renderer.shown_columns);
    std::fill(renderer.dirty_rows.begin() + scroll.top - 1,
              renderer.dirty_rows.begin() + scroll.bottom, true);
}

void draw_cells(Renderer& renderer, const Frame& frame, std::string& out) {
    Window window = window_of(renderer, frame);
    for (int row = 1; row <= window.rows; ++row) {
        if (!renderer.dirty_rows[static_cast<std::size_t>(row - 1)]) continue;
        for (int column = 1; column <= window.columns; ++column) {
            Cell wanted = model_at(renderer, frame, row, column);
            if (looks_same(renderer, shown_at(renderer, row, column), wanted)) continue;
            if (renderer.traits.bce && erase_run(renderer, frame, row, column, out)) continue;
            move_to(renderer, frame, row, column, out);
            write_cell(renderer, row, column, wanted, out);
        }
    }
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
            out.append(static_cast<std::size_t>(std::max(last_column - window.columns, 0)), ' ');
        }
    }
    for (int row = window.rows + 1; below && row <= last_row; ++row) {
        out += cursor_position(row, 1);
        if (erase) {
            out += "\x1b[J";  // erases every row below as well
        } else {
            out.append(static_cast<std::size_t>(last_column), ' ');
        }
    }
    renderer.cursor_row = 0;  // the last column, where terminals differ: moved from scratch
    renderer.cursor_column = 0;
}

// Moves the window just enough to keep the cursor in view.
int follow(int offset, int position, int window, int size) {
    if (position - offset < 1) offset = position - 1;
    if (position - offset > window) offset = position - window;
    return std::clamp(offset, 0, size - window);
}

void follow_cursor(Renderer& renderer, const Frame& frame) {
    Window window = window_of(renderer, frame);
    renderer.window_top = follow(renderer.window_top, frame.cursor_row, window.rows, frame.height);
    renderer.window_left = follow(renderer.window_left, std::min(frame.cursor_column, frame.width),
                                  window.columns, frame.width);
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
    ledger_record(ledger_of(renderer), TerminalChange::pen, pen_reset);
    shown_at(renderer, row, column).knowledge = CellKnowledge::unknown;
    step_past(renderer, column);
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
        out += show_cursor;
        renderer.visibility = CursorVisibility::shown;
    }
}

// The cell that shows the cursor is drawn as it is, where the cursor leaves it or changes.
void take_cursor_from_cell(Renderer& renderer, const Frame& frame) {
    if (renderer.cursor_cell_row == 0) return;
    auto [row, column] = cursor_place(renderer, frame);
    bool stays = frame.cursor == renderer.shape && row == renderer.cursor_cell_row &&
                 column == renderer.cursor_cell_column;
    if (stays) return;
    if (renderer.cursor_cell_row <= renderer.shown_rows) {
        renderer.dirty_rows[static_cast<std::size_t>(renderer.cursor_cell_row - 1)] = true;
    }
    renderer.cursor_cell_row = 0;
    renderer.cursor_cell_column = 0;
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

// The move from the last frame to the fresh row, made after the modes are given back. A
// line feed is sent only where it scrolls the terminal (from its bottom row), or where it
// scrolls nothing even on a terminal that kept the program's scroll region. The terminal
// cursor's row and column are 0 where not known.
std::string fresh_line_move(const Renderer& renderer, int row, int cursor_row, int cursor_column) {
    int last = renderer.traits.rows;
    if (row > last) {
        std::string move = cursor_row == last ? "" : cursor_position(last, 1);
        return move + std::string(fresh_line);
    }
    if (cursor_row == row) return cursor_column == 1 ? "" : "\r";
    if (cursor_row == row - 1 && line_feed_safe(renderer, cursor_row))
        return std::string(fresh_line);
    return cursor_position(row, 1);
}

// The shadow covers the terminal's top-left as far as the model reaches: nothing is ever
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

// A frame of another size than the model's so far needs a shadow of its own size.
void fit_model(Renderer& renderer, const Frame& frame) {
    if (frame.height == renderer.model_rows && frame.width == renderer.model_columns) return;
    renderer.model_rows = frame.height;
    renderer.model_columns = frame.width;
    forget_screen(renderer);
}

void draw_frame(Renderer& renderer, const Frame& frame, std::string& out) {
    fit_model(renderer, frame);
    if (renderer.setup_needed) set_up(renderer, out);
    if (frame.cleared >= 0) {
        renderer.outside_attribute = frame.cleared;
        renderer.outside_due = true;
    }
    follow_cursor(renderer, frame);
    mark_changed_rows(renderer, frame);
    take_cursor_from_cell(renderer, frame);
    scroll_if_cheaper(renderer, frame, out);
    clear_if_cheaper(renderer, frame, out);
    draw_cells(renderer, frame, out);
    if (renderer.outside_due) paint_outside(renderer, frame, out);
    remember_frame(renderer, frame);
}

}  // namespace

void renderer_start(Renderer& renderer, const TerminalTraits& traits, const Frame& first,
                    std::string& out, TerminalLedger* ledger) {
    renderer = Renderer{};
    renderer.traits = traits;
    renderer.ledger = ledger;
    renderer.model_rows = first.height;
    renderer.model_columns = first.width;
    fill_glyph_table(renderer.glyphs, traits.utf8);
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
    if (!show && renderer.visibility != CursorVisibility::hidden) {
        out += hide_cursor;
        renderer.visibility = CursorVisibility::hidden;
    }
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
    draw_frame(renderer, frame, out);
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
