/*
 * Gives the renderer tests a terminal to draw on, a screen to draw and the checks that compare the
 * two. Bytes fed to an Emulator reach two libvterm instances: one is asked what it shows, the
 * other reports through callbacks which cells were erased and not drawn since. A Session starts
 * the renderer, paints the model as a screen already there, then for each frame renders the model,
 * feeds the bytes and resets the model's hints. The checks map 1-based terminal positions through
 * the renderer's window into the frame and return the first fault found as text.
 */
#include "tests/platform/renderer_emulator.h"

#include <algorithm>
#include <sstream>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    Emulator& emulator = *static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) emulator.cursor_visible = value->boolean;
    if (prop == VTERM_PROP_CURSORBLINK) emulator.cursor_blinks = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) emulator.cursor_shape = value->number;
    return 1;
}

// Columns are 0-based and end_column is exclusive. The bound on the emulator's width keeps a wide
// glyph in the last column from marking the first cell of the next row, or from running past the
// end of the flags.
void mark(Emulator& emulator, int row, int first_column, int end_column, bool erased) {
    for (int column = first_column; column < end_column && column < emulator.columns; ++column) {
        emulator.erased_cells[static_cast<std::size_t>(row * emulator.columns + column)] = erased;
    }
}

// A glyph of width 0 still counts as one cell, so the cell it lands on stops being an erased one.
int on_glyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    mark(*static_cast<Emulator*>(user), pos.row, pos.col, pos.col + std::max(info->width, 1),
         false);
    return 1;
}

int on_erase(VTermRect rect, int, void* user) {
    for (int row = rect.start_row; row < rect.end_row; ++row) {
        mark(*static_cast<Emulator*>(user), row, rect.start_col, rect.end_col, true);
    }
    return 1;
}

int on_move(VTermRect dest, VTermRect src, void* user) {
    Emulator& emulator = *static_cast<Emulator*>(user);
    // Source and destination usually overlap by all but a few rows, so the flags are read from a
    // copy; read in place, a move downwards would copy flags it had just overwritten.
    std::vector<bool> before = emulator.erased_cells;
    for (int row = 0; row < dest.end_row - dest.start_row; ++row) {
        for (int column = 0; column < dest.end_col - dest.start_col; ++column) {
            auto from = (src.start_row + row) * emulator.columns + src.start_col + column;
            auto to = (dest.start_row + row) * emulator.columns + dest.start_col + column;
            emulator.erased_cells[static_cast<std::size_t>(to)] =
                before[static_cast<std::size_t>(from)];
        }
    }
    ++emulator.moved_rectangles;
    return 1;
}

const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr,
};

// The slots are filled by position. The one before on_move, for whole scrolls, stays null, so
// libvterm splits a scroll into a move of the rows that survive and an erase of those that come
// free; erased_cells follows scrolls through on_move and on_erase alone.
const VTermStateCallbacks watcher_callbacks = {
    on_glyph, nullptr, nullptr, on_move, on_erase, nullptr,
    nullptr,  nullptr, nullptr, nullptr, nullptr,
};

VTermScreenCell cell_of(const Emulator& emulator, Position cell) {
    VTermScreenCell shown{};
    vterm_screen_get_cell(vterm_obtain_screen(emulator.terminal), {cell.row - 1, cell.column - 1},
                          &shown);
    return shown;
}

// The PC's colours as the renderer sends them to a terminal that takes direct colour.
constexpr int pc_rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A colour sent as RGB counts as the palette index of the PC colour it is; -3: none.
int colour_index(const VTermColor& colour) {
    // This test has to come before the RGB one: the emulator's default colours are set as RGB
    // values themselves and would otherwise end as -3 instead of -1.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_RGB(&colour)) {
        // For example 0xFF5555 is entry 12 of pc_rgb, and palette_index(12) gives 9.
        int rgb = (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
        for (int pc = 0; pc < 16; ++pc) {
            if (pc_rgb[pc] == rgb) return palette_index(pc);
        }
        return -3;
    }
    return colour.indexed.idx;
}

// Takes one sequence of one to three bytes and goes by its length, not by its lead byte. E2 96 88
// gives 0x2000 | 0x580 | 0x08, which is U+2588. The mask with 0xFF keeps a signed char from
// spreading its sign bit into the result.
char32_t decode_utf8(const std::string& bytes) {
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(bytes[i] & 0xFF); };
    if (bytes.size() == 1) return byte(0);
    if (bytes.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

bool is_blank_glyph(char32_t glyph) {
    return glyph == U' ' || glyph == 0xA0;
}

std::string describe(Position at) {
    std::ostringstream text;
    text << '(' << at.row << ", " << at.column << ')';
    return text.str();
}

// What is wrong with one cell, or nothing.
std::string cell_fault(const Emulator& emulator, Position at, Cell wanted, bool utf8, bool bce) {
    std::ostringstream fault;
    char32_t glyph = expected_glyph(wanted.code, utf8);
    // Bits 4 to 6 hold the background and bit 7 is blink, so the mask is 7, not 15. Attribute 0x1E
    // has background 1, palette index 4, and foreground 14, palette index 11; 0x9E is the same,
    // blinking.
    int background = palette_index((wanted.attribute >> 4) & 7);
    if (emulator.glyph(at) != glyph) {
        fault << "glyph U+" << std::hex << static_cast<unsigned>(emulator.glyph(at))
              << " instead of U+" << static_cast<unsigned>(glyph) << std::dec;
    } else if (emulator.background(at) != background) {
        fault << "background " << emulator.background(at) << " instead of " << background;
    } else if (!bce && emulator.erased(at)) {
        // The emulator may well show the right background here, but a terminal without
        // background-colour erase need not, so the cell must have been drawn since its last erase.
        fault << "left in the colours the terminal erases with";
    } else if (!is_blank_glyph(glyph)) {
        // Foreground and blink are compared only for glyphs with ink, since a blank looks the same
        // whatever they are.
        int foreground = palette_index(wanted.attribute & 15);
        bool blink = (wanted.attribute & 128) != 0;
        if (emulator.foreground(at) != foreground) {
            fault << "foreground " << emulator.foreground(at) << " instead of " << foreground;
        } else if (emulator.blinks(at) != blink) {
            fault << (blink ? "not blinking" : "blinking");
        }
    }
    std::string text = fault.str();
    return text.empty()
               ? text
               : "cell " + describe(at) + " of code " + std::to_string(wanted.code) + ": " + text;
}

// Where the PC's cursor is drawn in its cell: that cell alone underlined (overwrite) or
// reversed (insert), the terminal's own cursor hidden.
std::string cell_cursor_fault(const Emulator& emulator, const Frame& frame, Position wanted) {
    if (emulator.cursor_visible) return "the terminal's cursor is shown";
    // Each cell of the terminal is looked at, not just the cursor's, so an underline or reversal
    // left behind at an earlier position is found too. A wanted position outside the terminal
    // matches no cell, and then no cell may be marked.
    for (int row = 1; row <= emulator.rows; ++row) {
        for (int column = 1; column <= emulator.columns; ++column) {
            Position at{row, column};
            bool here = frame.cursor != CursorShape::hidden && at == wanted;
            bool underline = here && frame.cursor == CursorShape::overwrite;
            bool reverse = here && frame.cursor == CursorShape::insert;
            if (emulator.underlined(at) != underline || emulator.reversed(at) != reverse) {
                return "the cell cursor is wrong at " + describe(at);
            }
        }
    }
    return "";
}

std::string cursor_fault(const Emulator& emulator, const Frame& frame, const Renderer& renderer) {
    // While a wrap is pending the model's column is one past the width, and the cursor is expected
    // on the last column instead: column 81 of 80 becomes 80, and with window_left 20 it is
    // terminal column 60.
    Position wanted{frame.cursor_row - renderer.window_top,
                    std::min(frame.cursor_column, frame.width) - renderer.window_left};
    if (renderer.traits.cursor_in_cell) return cell_cursor_fault(emulator, frame, wanted);
    // With the cursor hidden only its visibility counts; where it was left does not matter.
    if (frame.cursor == CursorShape::hidden) {
        return emulator.cursor_visible ? "the cursor is shown" : "";
    }
    if (!emulator.cursor_visible) return "the cursor is hidden";
    if (emulator.cursor() != wanted) {
        return "the cursor is at " + describe(emulator.cursor()) + " instead of " +
               describe(wanted);
    }
    if (renderer.traits.linux_console) return "";  // its shapes are not emulated
    // Overwrite is expected as an underline and the remaining shape, insert, as a block, both
    // steady.
    bool underline = frame.cursor == CursorShape::overwrite;
    int shape = underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK;
    if (emulator.cursor_shape != shape || emulator.cursor_blinks) {
        return "the cursor has shape " + std::to_string(emulator.cursor_shape) +
               (emulator.cursor_blinks ? ", blinking" : ", steady");
    }
    return "";
}

}  // namespace

Emulator::Emulator(int terminal_rows, int terminal_columns)
    : rows(terminal_rows),
      columns(terminal_columns),
      terminal(vterm_new(terminal_rows, terminal_columns)),
      watcher(vterm_new(terminal_rows, terminal_columns)),
      erased_cells(static_cast<std::size_t>(terminal_rows * terminal_columns), true) {
    vterm_set_utf8(terminal, 1);
    VTermScreen* screen = vterm_obtain_screen(terminal);
    VTermColor foreground;
    VTermColor background;
    vterm_color_rgb(&foreground, 250, 120, 30);
    vterm_color_rgb(&background, 20, 90, 200);
    vterm_state_set_default_colors(vterm_obtain_state(terminal), &foreground, &background);
    // The callbacks go in before the reset, so the cursor properties that the reset reports
    // replace the defaults of the fields. libvterm keeps the pointer to this object, which is why
    // an Emulator must not be copied or moved.
    vterm_screen_set_callbacks(screen, &screen_callbacks, this);
    vterm_screen_reset(screen, 1);
    vterm_set_utf8(watcher, 1);
    VTermState* watched = vterm_obtain_state(watcher);
    // A state has room for one set of callbacks and the screen layer of the first instance already
    // uses its own. That is why erases are watched on a second instance, which has no screen.
    vterm_state_set_callbacks(watched, &watcher_callbacks, this);
    vterm_state_reset(watched, 1);
}

Emulator::~Emulator() {
    vterm_free(terminal);
    vterm_free(watcher);
}

// Both instances must get the same bytes in the same order, or the erased flags stop matching the
// cells that are shown.
void Emulator::feed(std::string_view bytes) {
    vterm_input_write(terminal, bytes.data(), bytes.size());
    vterm_input_write(watcher, bytes.data(), bytes.size());
}

void Emulator::resize(int new_rows, int new_columns) {
    rows = new_rows;
    columns = new_columns;
    vterm_set_size(terminal, rows, columns);
    vterm_set_size(watcher, rows, columns);
    // The width is part of each flag's index, so old flags would land on other cells. All cells
    // count as erased until they are drawn again, which makes a check without background-colour
    // erase demand a full redraw.
    erased_cells.assign(static_cast<std::size_t>(rows * columns), true);
}

// A cell that holds no character reads as 0 and is given as a space, so here it equals a space
// that was drawn; erased() tells the two apart.
char32_t Emulator::glyph(Position cell) const {
    char32_t shown = cell_of(*this, cell).chars[0];
    return shown == 0 ? U' ' : shown;
}

int Emulator::foreground(Position cell) const {
    return colour_index(cell_of(*this, cell).fg);
}

int Emulator::background(Position cell) const {
    return colour_index(cell_of(*this, cell).bg);
}

bool Emulator::blinks(Position cell) const {
    return cell_of(*this, cell).attrs.blink != 0;
}

bool Emulator::bold(Position cell) const {
    return cell_of(*this, cell).attrs.bold != 0;
}

bool Emulator::underlined(Position cell) const {
    return cell_of(*this, cell).attrs.underline != 0;
}

bool Emulator::reversed(Position cell) const {
    return cell_of(*this, cell).attrs.reverse != 0;
}

bool Emulator::erased(Position cell) const {
    return erased_cells[static_cast<std::size_t>((cell.row - 1) * columns + cell.column - 1)];
}

Position Emulator::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &pos);
    return {pos.row + 1, pos.col + 1};
}

Model::Model(int model_width, int model_height)
    : width(model_width),
      height(model_height),
      cells(static_cast<std::size_t>(model_width * model_height)) {}

// Positions are 1-based and not checked. At width 80, at(1, 81) is index 80, the first cell of row
// 2, so a column with a pending wrap must be resolved before it gets here.
Cell& Model::at(int cell_row, int cell_column) {
    return cells[static_cast<std::size_t>((cell_row - 1) * width + cell_column - 1)];
}

void Model::write(std::uint8_t code) {
    // The wrap happens on the next write, not on the one that fills the row: a write in column 80
    // of 80 leaves column at 81 and the row as it was.
    if (column > width) new_line();
    at(row, column) = {code, attribute};
    mark_changed(row, column, column);
    ++column;
}

void Model::write(std::string_view text) {
    for (char c : text)
        write(static_cast<std::uint8_t>(c));
}

// With 25 rows, a new line in row 24 keeps the cursor there and scrolls rows 1 to 24 up by one;
// row 25 lies outside the text view and is left alone.
void Model::new_line() {
    column = 1;
    if (row < height - 1) {
        ++row;
    } else {
        row = height - 1;
        scroll_rows(1, height - 1, 1);
    }
}

void Model::clear() {
    std::fill(cells.begin(), cells.end(), Cell{32, attribute});
    // No row is marked as changed for a clear; the frame tells of it through this attribute.
    cleared = attribute;
    row = 1;
    column = 1;
}

// Rows top to bottom, both included, move up one line at a time. Copying from the top down reads
// each row before it is overwritten. With top equal to bottom nothing is copied and the row is
// just blanked in the current attribute.
void Model::scroll_rows(int top, int bottom, int count) {
    for (int n = 0; n < count; ++n) {
        for (int moved = top; moved < bottom; ++moved) {
            std::copy_n(&at(moved + 1, 1), width, &at(moved, 1));
        }
        std::fill_n(&at(bottom, 1), width, Cell{32, attribute});
    }
    for (int moved = top; moved <= bottom; ++moved)
        mark_changed(moved, 1, width);
    // Scrolls of one region between two frames add up: two new lines at the bottom of 25 rows give
    // {1, 24, 2}. A scroll of another region replaces the hint, so the hint may tell less than
    // what happened, and its count may exceed the region's height.
    bool same_region = scroll.top == top && scroll.bottom == bottom;
    scroll = {top, bottom, same_region ? scroll.count + count : count};
}

// A first of 0 means an unchanged row. Each row has a single span that grows to hold all its
// changes: columns 5 to 7 and then 20 give 5 to 20, with unchanged columns between.
void Model::mark_changed(int changed_row, int first, int last) {
    RowSpan& span = changed[static_cast<std::size_t>(changed_row - 1)];
    if (span.first == 0 || first < span.first) span.first = static_cast<std::int16_t>(first);
    span.last = std::max(span.last, static_cast<std::int16_t>(last));
    if (changed_top == 0 || changed_row < changed_top) changed_top = changed_row;
    changed_bottom = std::max(changed_bottom, changed_row);
}

void Model::forget_changes() {
    std::fill(changed.begin(), changed.end(), RowSpan{});
    changed_top = 0;
    changed_bottom = 0;
}

// The frame is a view into the model's own cells and spans, not a copy, so it must not outlive the
// model.
Frame Model::frame() const {
    FrameChanges changes;
    if (reports_changes) changes = {changed.data(), changed_top, changed_bottom};
    return {width, height, cells.data(), row, column, cursor, scroll, cleared, changes};
}

std::string paint(const Model& model, const Renderer& renderer) {
    // Autowrap is off while painting, so a glyph in the last column cannot wrap or scroll the
    // screen.
    std::string bytes = "\x1b[?7l";
    int rows = std::min(renderer.traits.rows, model.height);
    int columns = std::min(renderer.traits.columns, model.width);
    for (int row = 1; row <= rows; ++row) {
        bytes += "\x1b[" + std::to_string(row) + "H";
        for (int column = 1; column <= columns; ++column) {
            Cell cell = model.cells[static_cast<std::size_t>(
                (row - 1 + renderer.window_top) * model.width + column - 1 + renderer.window_left)];
            // Each cell resets the pen first, so nothing carries over from its neighbour.
            // Attribute 0x1E is sent as 0;38;5;11;48;5;4.
            bytes += "\x1b[0;38;5;" + std::to_string(palette_index(cell.attribute & 15)) +
                     ";48;5;" + std::to_string(palette_index((cell.attribute >> 4) & 7)) +
                     (cell.attribute & 128 ? ";5m" : "m");
            append_cell_glyph(bytes, cell.code, renderer.traits.utf8);
        }
    }
    return bytes + "\x1b[?7h\x1b[0;35;42m\x1b[3;7H";
}

Session::Session(TerminalTraits session_traits, Model start)
    : traits(session_traits),
      model(std::move(start)),
      emulator(session_traits.rows, session_traits.columns) {
    std::string setup;
    // The renderer must be started before paint, which reads its traits and window, but its setup
    // bytes are fed after the painting, as they would reach a terminal that already shows
    // something.
    renderer_start(renderer, traits, model.frame(), setup);
    emulator.feed(paint(model, renderer));
    emulator.feed(setup);
}

std::string Session::frame() {
    std::string bytes;
    render_frame(renderer, model.frame(), bytes);
    emulator.feed(bytes);
    // The hints describe what happened since the last frame; kept, they would announce the same
    // scroll or clear again in the next one.
    model.scroll = {};
    model.cleared = -1;
    model.forget_changes();
    return bytes;
}

std::string Session::final() {
    std::string bytes;
    render_final(renderer, model.frame(), bytes);
    // The first change made, Alt sent as ESC, is the last given back.
    constexpr std::string_view last_given_back = "\x1b[?1036r";
    std::size_t given_back = bytes.rfind(last_given_back);
    EXPECT_NE(given_back, std::string::npos) << "the terminal not given back at the end";
    // If the sequence is not found the test has already failed, but it goes on: all bytes are fed
    // and fresh_line stays empty.
    std::size_t move =
        given_back == std::string::npos ? bytes.size() : given_back + last_given_back.size();
    emulator.feed(std::string_view(bytes).substr(0, move));
    fresh_line = bytes.substr(move);
    model.scroll = {};
    model.cleared = -1;
    return bytes;
}

char32_t expected_glyph(std::uint8_t code, bool utf8) {
    std::string bytes;
    append_cell_glyph(bytes, code, utf8);
    return decode_utf8(bytes);
}

// PC colours have blue in bit 0 and red in bit 2, ANSI colours the other way round, so those two
// bits swap while green and the bright bit stay: 1 becomes 4, 6 becomes 3 and 12 becomes 9.
int palette_index(int pc_colour) {
    int ansi = ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
    return ansi + (pc_colour & 8);
}

// Where autowrap stays on and the terminal cannot insert, its last cell is never written.
bool left_alone_cell(const Renderer& renderer, int row, int column) {
    return !renderer.traits.autowrap_off && !renderer.traits.inserts_characters &&
           row == renderer.traits.rows && column == renderer.traits.columns;
}

::testing::AssertionResult shows_cells(const Emulator& emulator, const Frame& frame,
                                       const Renderer& renderer) {
    // Only the part that terminal and frame share is compared; on a terminal larger than the
    // model, cells beyond the model are not looked at here.
    int rows = std::min(emulator.rows, frame.height);
    int columns = std::min(emulator.columns, frame.width);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (left_alone_cell(renderer, row, column)) continue;
            Cell wanted = frame.cells[static_cast<std::size_t>(
                (row - 1 + renderer.window_top) * frame.width + column - 1 + renderer.window_left)];
            std::string fault = cell_fault(emulator, {row, column}, wanted, renderer.traits.utf8,
                                           renderer.traits.bce);
            if (!fault.empty()) return ::testing::AssertionFailure() << fault;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult shows_frame(const Emulator& emulator, const Frame& frame,
                                       const Renderer& renderer) {
    ::testing::AssertionResult cells = shows_cells(emulator, frame, renderer);
    if (!cells) return cells;
    std::string fault = cursor_fault(emulator, frame, renderer);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult shows(const Session& session) {
    return shows_frame(session.emulator, session.model.frame(), session.renderer);
}

::testing::AssertionResult only_expected_controls(std::string_view bytes, bool utf8) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1b) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                // Skips the parameters up to the final byte, 0x40 to 0x7e, and the loop's own step
                // then passes that byte. A sequence cut off by the end of the bytes is accepted.
                i += 2;
                while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e))
                    ++i;
            } else {
                ++i;  // ESC 7, ESC 8
            }
        } else if (byte == 0x7f || (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b')) {
            return ::testing::AssertionFailure() << "control code " << int{byte} << " at " << i;
        } else if (byte >= 0x80 && !utf8) {
            return ::testing::AssertionFailure() << "byte " << int{byte} << " at " << i;
        } else if (byte == 0xc2 && i + 1 < bytes.size() &&
                   static_cast<unsigned char>(bytes[i + 1]) < 0xa0) {
            // U+0080 to U+009F are encoded as C2 80 to C2 9F. C2 A0, the no-break space, is the
            // first pair let through.
            return ::testing::AssertionFailure() << "C1 control code at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zorble
