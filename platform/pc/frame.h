#pragma once
// What the program wants a terminal to show: a plain grid of cells, a cursor, and a hint
// about rows that scrolled. The platform layer knows nothing of the screen model behind it.
#include <cstdint>

namespace zorble {

// One screen cell: a character code of the PC set and its colour attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    std::uint8_t code = 32;
    std::uint8_t attribute = 7;
    friend bool operator==(Cell, Cell) = default;
};

enum class CursorShape : std::uint8_t { hidden, overwrite, insert };

// Rows top..bottom (1-based, inclusive) moved up by count rows since the last frame,
// the row at the bottom coming in blank. A renderer may use it to scroll the terminal
// instead of redrawing; the cells of the frame are the truth either way.
struct ScrollHint {
    int top = 0;
    int bottom = 0;
    int count = 0;
};

struct Frame {
    int width = 80;               // columns of the model
    int height = 25;              // rows of the model
    const Cell* cells = nullptr;  // width * height cells, row 1 first
    int cursor_row = 1;           // 1-based
    int cursor_column = 1;        // 1-based; width + 1 while a wrap is pending
    CursorShape cursor = CursorShape::hidden;
    ScrollHint scroll;
    int cleared = -1;  // the whole screen was cleared since the last frame, to this attribute
};

}  // namespace zorble
