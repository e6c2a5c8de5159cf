#pragma once
// What the program wants a terminal to show: a plain grid of cells, a cursor, a hint about
// rows that scrolled, and the columns of each row that changed. The platform layer knows
// nothing of the screen model behind it.
#include <cstdint>

namespace zorble {

// The PC's sixteen colours by number; the backgrounds are the first eight.
namespace colour {
inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6,
                     light_grey = 7, dark_grey = 8, light_blue = 9, light_green = 10,
                     light_cyan = 11, light_red = 12, light_magenta = 13, yellow = 14, white = 15;
}  // namespace colour

// A colour attribute: bits 0-3 the foreground, 4-6 the background, 7 blink.
constexpr std::uint8_t attribute_of(int foreground, int background, bool blink = false) {
    return static_cast<std::uint8_t>((blink ? 0x80 : 0) | (background & 7) << 4 |
                                     (foreground & 15));
}

// The attributes the program and its tests name.
namespace attribute {
inline constexpr std::uint8_t normal = attribute_of(colour::light_grey, colour::black);
inline constexpr std::uint8_t bright_white = attribute_of(colour::white, colour::black);
inline constexpr std::uint8_t blinking_red = attribute_of(colour::red, colour::black, true);
}  // namespace attribute

// One screen cell: a character code of the PC set and its colour attribute.
struct Cell {
    std::uint8_t code = 32;
    std::uint8_t attribute = attribute::normal;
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

// Widens the span of `row` (1-based) to take in columns first..last, and top..bottom (0: no
// row yet) to take in the row: how the screen model notes what it wrote, and a display what
// it must look at again.
inline void widen_row_span(RowSpan* spans, int& top, int& bottom, int row, int first, int last) {
    RowSpan& span = spans[row - 1];
    if (span.first == 0 || first < span.first) span.first = static_cast<std::int16_t>(first);
    if (last > span.last) span.last = static_cast<std::int16_t>(last);
    if (top == 0 || row < top) top = row;
    if (row > bottom) bottom = row;
}

// Forgets every span of the rows top..bottom, and the rows.
inline void clear_row_spans(RowSpan* spans, int& top, int& bottom) {
    for (int row = top; row > 0 && row <= bottom; ++row)
        spans[row - 1] = {};
    top = 0;
    bottom = 0;
}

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
