#pragma once
// The PC's colour text mode as a picture: the frame's cells, their attributes, the cursor and
// the blink phase drawn dot for dot as the VGA draws them, into a picture of 32-bit pixels
// (0xAARRGGBB). Pure: the clock is a frame count the caller gives, so that any phase can be
// drawn and checked.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/frame.h"
#include "platform/window/vga_font.h"

namespace zorble {

// A text mode: the console's size, the font's height, and how wide a dot is drawn.
struct VgaMode {
    std::string_view name;  // as the command line gives it: "80x25"
    int columns;
    int rows;
    int glyph_height;  // 16, or 8 for 43 and 50 rows
    int dot_width;     // 2 in 40 columns
    int lines;         // scan lines of the picture: 400, or 350 for 43 rows
};

inline constexpr VgaMode vga_modes[] = {
    {"80x25", 80, 25, 16, 1, 400},
    {"40x25", 40, 25, 16, 2, 400},
    {"80x43", 80, 43, 8, 1, 350},
    {"80x50", 80, 50, 8, 1, 400},
};
inline constexpr int cell_dots = 9;
inline constexpr int picture_width = 720;

constexpr std::optional<VgaMode> vga_mode_named(std::string_view name) {
    for (const VgaMode& mode : vga_modes) {
        if (mode.name == name) return mode;
    }
    return std::nullopt;
}

// The 16 colours of the palette as 0xFFRRGGBB.
inline constexpr std::uint32_t vga_colours[16] = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// The VGA's 70.086 frames a second; both blinks have a period of 32 frames, lit for the
// first 16. The cursor blinks with the attributes, as the VGA's emulations with a 32-frame
// cursor blink it, so that the picture changes 4.4 times a second and no more.
inline constexpr double vga_frames_per_second = 70.086;
inline constexpr long blink_half_period = 16;
inline constexpr bool blink_lit(long vga_frame) {
    return vga_frame % (2 * blink_half_period) < blink_half_period;
}

// The cursor's scan lines, first and last, within a cell of a font of that height: the
// BIOS's shapes for an 8-line cell (7-7 and 4-7) scaled to 16 lines (14-14 and 8-15).
struct CursorLines {
    int first;
    int last;
};
CursorLines cursor_lines(CursorShape shape, int glyph_height);

struct VgaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // row 0 first
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Sizes the picture for the mode, black.
void start_picture(const VgaMode& mode, VgaPicture& picture);
// Draws one cell of the frame (an index of its cells), the cursor on it where it stands
// there, as it shows at that VGA frame. The font's height must be the mode's; the frame's
// size, the mode's; the picture started for the mode.
void paint_cell(const VgaFont& font, const VgaMode& mode, const Frame& frame, int cell,
                long vga_frame, VgaPicture& picture);
// Draws the whole frame so (the picture started anew).
void paint_frame(const VgaFont& font, const VgaMode& mode, const Frame& frame, long vga_frame,
                 VgaPicture& picture);
// The index of the cell the cursor is drawn in; -1 where none is (hidden, or past the row
// with a wrap pending: the VGA shows none there).
int cursor_cell(const Frame& frame);

// Whether a cell is drawn with its foreground at that moment (a blinking cell's glyph goes
// in the blink's dark half).
bool cell_glyph_lit(std::uint8_t attribute, long vga_frame);

}  // namespace zorble
