#include "platform/window/vga_painter.h"

namespace zorble {
namespace {

constexpr std::uint8_t blink_bit = 0x80;

// The 9th dot of a cell: the glyph's own where the font draws 9 dots; else, for the
// line-drawing codes C0-DF the 8th repeated (so that their lines join), for the rest blank.
bool ninth_dot(const VgaFont& font, int code, int line) {
    if (font.width == cell_dots) return font_dot(font, code, line, 8);
    return code >= 0xC0 && code <= 0xDF && font_dot(font, code, line, 7);
}

bool glyph_dot(const VgaFont& font, int code, int line, int dot) {
    return dot < 8 ? font_dot(font, code, line, dot) : ninth_dot(font, code, line);
}

void fill_line(VgaPicture& picture, int x, int y, int length, std::uint32_t colour) {
    std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
    for (int i = 0; i < length; ++i)
        row[x + i] = colour;
}

void paint_cell(const VgaFont& font, const VgaMode& mode, Cell cell, int row, int column,
                long vga_frame, VgaPicture& picture) {
    std::uint32_t foreground = vga_colours[cell.attribute & 0x0F];
    std::uint32_t background = vga_colours[(cell.attribute >> 4) & 0x07];
    bool lit = cell_glyph_lit(cell.attribute, vga_frame);
    int left = column * cell_dots * mode.dot_width;
    int top = row * font.height;
    for (int line = 0; line < font.height; ++line) {
        std::uint32_t* pixel =
            picture.pixels.data() + static_cast<std::size_t>(top + line) * picture.width + left;
        for (int dot = 0; dot < cell_dots; ++dot) {
            bool on = lit && glyph_dot(font, cell.code, line, dot);
            for (int i = 0; i < mode.dot_width; ++i)
                *pixel++ = on ? foreground : background;
        }
    }
}

void paint_cursor(const VgaMode& mode, const Frame& frame, long vga_frame, VgaPicture& picture) {
    if (frame.cursor == CursorShape::hidden || !blink_lit(vga_frame)) return;
    if (frame.cursor_row < 1 || frame.cursor_row > frame.height || frame.cursor_column < 1 ||
        frame.cursor_column > frame.width) {
        return;  // a pending wrap puts the cursor past the row: the VGA shows none there
    }
    Cell cell = frame.cells[(frame.cursor_row - 1) * frame.width + frame.cursor_column - 1];
    CursorLines lines = cursor_lines(frame.cursor, mode.glyph_height);
    int width = cell_dots * mode.dot_width;
    int left = (frame.cursor_column - 1) * width;
    int top = (frame.cursor_row - 1) * mode.glyph_height;
    for (int line = lines.first; line <= lines.last; ++line) {
        fill_line(picture, left, top + line, width, vga_colours[cell.attribute & 0x0F]);
    }
}

}  // namespace

std::optional<VgaMode> vga_mode_named(std::string_view name) {
    for (const VgaMode& mode : vga_modes) {
        if (mode.name == name) return mode;
    }
    return std::nullopt;
}

CursorLines cursor_lines(CursorShape shape, int glyph_height) {
    bool tall = glyph_height == 16;
    if (shape == CursorShape::insert) return tall ? CursorLines{8, 15} : CursorLines{4, 7};
    return tall ? CursorLines{14, 14} : CursorLines{7, 7};
}

bool cell_glyph_lit(std::uint8_t attribute, long vga_frame) {
    return !(attribute & blink_bit) || blink_lit(vga_frame);
}

void paint_frame(const VgaFont& font, const VgaMode& mode, const Frame& frame, long vga_frame,
                 VgaPicture& picture) {
    picture.width = picture_width;
    picture.height = mode.lines;
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, vga_colours[0]);
    for (int row = 0; row < frame.height; ++row) {
        for (int column = 0; column < frame.width; ++column) {
            paint_cell(font, mode, frame.cells[row * frame.width + column], row, column, vga_frame,
                       picture);
        }
    }
    paint_cursor(mode, frame, vga_frame, picture);
}

}  // namespace zorble
