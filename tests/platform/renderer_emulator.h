#pragma once
// What the renderer tests draw on: a terminal emulator (libvterm) fed the renderer's bytes,
// a small screen model that makes the frames, and the check that the emulator shows what a
// frame holds.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/frame.h"
#include "platform/terminal/renderer.h"

namespace zorble {

struct Position {
    int row;  // 1-based
    int column;
    friend bool operator==(Position, Position) = default;
};

// A terminal of the given size, its own colours unlike any PC colour so that a cell left
// in them shows. A second instance of the emulator watches erases: a cell that was erased
// and not drawn since shows whatever background the terminal picks for erased cells,
// which is not the pen's on a terminal without background-colour erase.
struct Emulator {
    Emulator(int rows, int columns);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    char32_t glyph(Position cell) const;
    // Palette index (a PC colour sent as RGB counts as its index); -1: the terminal's own.
    int foreground(Position cell) const;
    int background(Position cell) const;
    bool blinks(Position cell) const;
    bool bold(Position cell) const;
    bool underlined(Position cell) const;
    bool reversed(Position cell) const;
    bool erased(Position cell) const;
    Position cursor() const;

    int rows;
    int columns;
    VTerm* terminal;
    VTerm* watcher;
    std::vector<bool> erased_cells;
    int moved_rectangles = 0;  // scrolls the terminal made
    bool cursor_visible = true;
    bool cursor_blinks = false;
    int cursor_shape = 0;  // VTERM_PROP_CURSORSHAPE_*
};

// A screen model: cells, a cursor that wraps at the right edge (column W + 1 while a wrap
// is pending) and a text view of rows 1 to H - 1 that scrolls at its bottom.
struct Model {
    explicit Model(int model_width = 80, int model_height = 25);

    Cell& at(int row, int column);
    void write(std::uint8_t code);
    void write(std::string_view text);
    void new_line();
    void clear();
    void scroll_rows(int top, int bottom, int count);
    // Notes columns first..last of the row as changed, where the model reports its changes.
    void mark_changed(int row, int first, int last);
    void forget_changes();
    Frame frame() const;

    int width;
    int height;
    std::vector<Cell> cells;
    int row = 1;
    int column = 1;
    std::uint8_t attribute = 7;
    CursorShape cursor = CursorShape::hidden;
    ScrollHint scroll;
    int cleared = -1;  // the attribute of a clear since the last frame
    // Where set, each frame says which columns of each row changed since the last one.
    bool reports_changes = false;
    std::vector<RowSpan> changed = std::vector<RowSpan>(static_cast<std::size_t>(height));
    int changed_top = 0;
    int changed_bottom = 0;
};

// Bytes that make a terminal show the model's cells in the renderer's window, as a shell
// would leave them: autowrap on, the cursor and the pen somewhere else.
std::string paint(const Model& model, const Renderer& renderer);

// The renderer, the emulator it draws on and the model it shows, started with the
// emulator showing the model.
struct Session {
    explicit Session(TerminalTraits session_traits, Model start = Model());

    std::string frame();  // renders the model, feeds the bytes to the emulator
    // The final bytes, fed up to the move to the fresh line at their end (kept in
    // fresh_line, empty where the cursor is on its fresh row already), so that the cells can
    // be checked as drawn; a test that looks past it feeds fresh_line itself.
    std::string final();

    TerminalTraits traits;
    Model model;
    Emulator emulator;
    Renderer renderer;
    std::string fresh_line;
};

// The glyph the terminal shows for a cell code.
char32_t expected_glyph(std::uint8_t code, bool utf8);
int palette_index(int pc_colour);

// The emulator shows the part of the frame the renderer's window holds: glyphs,
// colours, blink (for blanks only the background), the cursor and its shape.
::testing::AssertionResult shows_cells(const Emulator& emulator, const Frame& frame,
                                       const Renderer& renderer);
::testing::AssertionResult shows_frame(const Emulator& emulator, const Frame& frame,
                                       const Renderer& renderer);
::testing::AssertionResult shows(const Session& session);

// The renderer's bytes hold no control code except ESC, CR, LF and BS, and no C1 code.
::testing::AssertionResult only_expected_controls(std::string_view bytes, bool utf8);

}  // namespace zorble
