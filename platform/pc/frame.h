#pragma once
// What the program wants a terminal to show: a plain grid of cells, a cursor, a hint about
// rows that scrolled, and the columns of each row that changed. The platform layer knows
// nothing of the screen model behind it.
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

// The columns first..last (1-based, inclusive) of a row that may have changed since the last
// frame; first 0: none. Wider than what changed is allowed, narrower never.
struct RowSpan {
    std::int16_t first = 0;
    std::int16_t last = 0;
    friend bool operator==(RowSpan, RowSpan) = default;
};

// What changed since the last frame, so that a display may draw in proportion to it.
struct FrameChanges {
    const RowSpan* rows = nullptr;  // a span for each row of the frame; nullptr: not known
    int top = 0;                    // every row with a span lies in top..bottom; 0: none
    int bottom = 0;
};

struct Frame {
    int width = 80;               // columns of the model
    int height = 25;              // rows of the model
    const Cell* cells = nullptr;  // width * height cells, row 1 first
    int cursor_row = 1;           // 1-based
    int cursor_column = 1;        // 1-based; width + 1 while a wrap is pending
    CursorShape cursor = CursorShape::hidden;
    ScrollHint scroll;
    int cleared = -1;        // the whole screen was cleared since the last frame, to this attribute
    FrameChanges changed{};  // a frame that was cleared may have changed anywhere
};

}  // namespace zorble
