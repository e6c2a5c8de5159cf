/*
 * Turns a text frame into pixels, cell by cell, with no state kept between calls. A full paint
 * first sizes and blackens the picture, then visits the cells in reading order; a single cell can
 * also be repainted alone in a picture already started. Each cell gets its glyph and background
 * first and the cursor bars over them, both following the blink phase of the frame number passed
 * in. Nothing here checks bounds, so font, mode, frame and picture must agree in size.
 */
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

// Column 8 needs its own path: in a font 8 dots wide that index would land on the next line's
// first dot.
bool glyph_dot(const VgaFont& font, int code, int line, int dot) {
    return dot < 8 ? font_dot(font, code, line, dot) : ninth_dot(font, code, line);
}

void fill_line(VgaPicture& picture, int x, int y, int length, std::uint32_t colour) {
    std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
    for (int i = 0; i < length; ++i)
        row[x + i] = colour;
}

void paint_glyph(const VgaFont& font, const VgaMode& mode, Cell cell, int row, int column,
                 long vga_frame, VgaPicture& picture) {
    std::uint32_t foreground = vga_colours[cell.attribute & 0x0F];
    // Bit 7 is the blink flag, so only three bits are left for the background: 0x9E is colour 14
    // on colour 1, blinking.
    std::uint32_t background = vga_colours[(cell.attribute >> 4) & 0x07];
    bool lit = cell_glyph_lit(cell.attribute, vga_frame);
    // Both dot widths fill the 720 pixels: 80 * 9 * 1 and 40 * 9 * 2.
    int left = column * cell_dots * mode.dot_width;
    int top = row * font.height;
    for (int line = 0; line < font.height; ++line) {
        std::uint32_t* pixel =
            picture.pixels.data() + static_cast<std::size_t>(top + line) * picture.width + left;
        for (int dot = 0; dot < cell_dots; ++dot) {
            // In the dark half every dot takes the background colour, so the cell is still fully
            // overwritten.
            bool on = lit && glyph_dot(font, cell.code, line, dot);
            for (int i = 0; i < mode.dot_width; ++i)
                *pixel++ = on ? foreground : background;
        }
    }
}

void paint_cursor(const VgaMode& mode, const Frame& frame, int row, int column,
                  VgaPicture& picture) {
    Cell cell = frame.cells[row * frame.width + column];
    CursorLines lines = cursor_lines(frame.cursor, mode.glyph_height);
    int width = cell_dots * mode.dot_width;
    for (int line = lines.first; line <= lines.last; ++line) {
        fill_line(picture, column * width, row * mode.glyph_height + line, width,
                  vga_colours[cell.attribute & 0x0F]);
    }
}

}  // namespace

CursorLines cursor_lines(CursorShape shape, int glyph_height) {
    bool tall = glyph_height == 16;
    if (shape == CursorShape::insert) return tall ? CursorLines{8, 15} : CursorLines{4, 7};
    return tall ? CursorLines{14, 14} : CursorLines{7, 7};
}

bool cell_glyph_lit(std::uint8_t attribute, long vga_frame) {
    return !(attribute & blink_bit) || blink_lit(vga_frame);
}

int cursor_cell(const Frame& frame) {
    if (frame.cursor == CursorShape::hidden || frame.cursor_row < 1 ||
        frame.cursor_row > frame.height || frame.cursor_column < 1 ||
        frame.cursor_column > frame.width) {
        return -1;
    }
    // The cursor's position counts from 1, the cells from 0: row 2, column 1 of an 80-column frame
    // gives 80.
    return (frame.cursor_row - 1) * frame.width + frame.cursor_column - 1;
}

void start_picture(const VgaMode& mode, VgaPicture& picture) {
    picture.width = picture_width;
    picture.height = mode.lines;
    // With 43 rows the cells cover 43 * 8 = 344 of the 350 lines; the last 6 keep this black.
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, vga_colours[0]);
}

void paint_cell(const VgaFont& font, const VgaMode& mode, const Frame& frame, int cell,
                long vga_frame, VgaPicture& picture) {
    int row = cell / frame.width;
    int column = cell % frame.width;
    paint_glyph(font, mode, frame.cells[cell], row, column, vga_frame, picture);
    // In the dark half the glyph just painted has already erased the cursor.
    if (cell == cursor_cell(frame) && blink_lit(vga_frame)) {
        paint_cursor(mode, frame, row, column, picture);
    }
}

void paint_frame(const VgaFont& font, const VgaMode& mode, const Frame& frame, long vga_frame,
                 VgaPicture& picture) {
    start_picture(mode, picture);
    for (int cell = 0; cell < frame.width * frame.height; ++cell) {
        paint_cell(font, mode, frame, cell, vga_frame, picture);
    }
}

}  // namespace zorble
