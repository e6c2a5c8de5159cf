// The VGA painter against the mode's own figures, with a font made here: the colours, the
// 9th column, the cursor's scan lines, the blink's phases and the 40-column dots.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/vga_painter.h"

namespace zorble {
namespace {

// The last two glyphs get the same dots in made_font, so a difference between them in the 9th
// column can come from their codes alone: 0x41 lies below C0 and 0xC4 within C0-DF.
constexpr std::uint8_t solid = 0xDB;      // every dot lit
constexpr std::uint8_t eighth = 0x41;     // only the 8th column lit, outside C0-DF
constexpr std::uint8_t line_code = 0xC4;  // only the 8th column lit, inside C0-DF

// A font of 8-dot glyphs: the solid block, and two glyphs lit only in their 8th column.
VgaFont made_font(int height) {
    VgaFont font;
    font.width = 8;
    font.height = height;
    font.dots.assign(256 * height * 8, 0);
    for (int line = 0; line < height; ++line) {
        for (int dot = 0; dot < 8; ++dot)
            font.dots[(solid * height + line) * 8 + dot] = 1;
        font.dots[(eighth * height + line) * 8 + 7] = 1;
        font.dots[(line_code * height + line) * 8 + 7] = 1;
    }
    return font;
}

// A text screen with the frame that describes it. The frame points into this object's own cells,
// so a change made through at() shows in the next paint(), but the vector must not be resized and
// a copied Screen would still point at the cells of the first.
struct Screen {
    VgaMode mode;
    std::vector<Cell> cells;
    Frame frame;
    explicit Screen(const VgaMode& m, Cell fill = {32, 7})
        : mode(m), cells(static_cast<std::size_t>(m.columns) * m.rows, fill) {
        frame.width = m.columns;
        frame.height = m.rows;
        frame.cells = cells.data();
        frame.cursor = CursorShape::hidden;
    }
    // Rows and columns count from 1, as the frame's cursor does: row 3, column 5 of 80 columns is
    // cell 2 * 80 + 4 = 164. The position is not range-checked.
    Cell& at(int row, int column) { return cells[(row - 1) * mode.columns + column - 1]; }
    // Each call paints into a new picture with a font made to the mode's glyph height, so nothing
    // carries over from an earlier paint and two results can be compared pixel by pixel.
    VgaPicture paint(long vga_frame = 0) const {
        VgaFont font = made_font(mode.glyph_height);
        VgaPicture picture;
        paint_frame(font, mode, frame, vga_frame, picture);
        return picture;
    }
};

const VgaMode& mode_80x25 = vga_modes[0];

TEST(VgaPainter, SixteenColoursAreThePalettesExactRgb) {
    constexpr std::uint32_t rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    Screen screen(mode_80x25);
    for (int colour = 0; colour < 16; ++colour) {
        // The low four bits are the foreground. A solid glyph shows that colour at whichever dot
        // is sampled, and row 2 uses spaces so that its background shows instead.
        screen.at(1, colour + 1) = {solid, static_cast<std::uint8_t>(colour)};
        // Background from bits 4-6; bit 7 blinks and never brightens the background.
        screen.at(2, colour + 1) = {32, static_cast<std::uint8_t>(colour << 4)};
    }
    VgaPicture picture = screen.paint();
    ASSERT_EQ(picture.width, 720);
    ASSERT_EQ(picture.height, 400);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(picture.at(colour * 9 + 3, 5), 0xFF000000 | rgb[colour]) << colour;
        EXPECT_EQ(picture.at(colour * 9 + 3, 16 + 5), 0xFF000000 | rgb[colour & 7]) << colour;
    }
}

TEST(VgaPainter, NinthColumnRepeatsTheEighthOnlyForC0ToDF) {
    Screen screen(mode_80x25);
    // White on blue rather than on black, so that a background dot cannot be mistaken for a pixel
    // that was left black.
    screen.at(1, 1) = {eighth, 0x1F};
    screen.at(1, 2) = {line_code, 0x1F};
    screen.at(1, 3) = {0xC0, 0x1F};
    screen.at(1, 4) = {0xDF, 0x1F};
    screen.at(1, 5) = {0xE0, 0x1F};
    VgaPicture picture = screen.paint();
    std::uint32_t white = vga_colours[15], blue = vga_colours[1];
    EXPECT_EQ(picture.at(7, 0), white);
    EXPECT_EQ(picture.at(8, 0), blue);  // 0x41: the 9th column is background
    EXPECT_EQ(picture.at(9 + 7, 0), white);
    EXPECT_EQ(picture.at(9 + 8, 0), white);  // 0xC4: repeated
    EXPECT_EQ(picture.at(18 + 8, 0), blue);  // 0xC0, 0xDF: blank glyphs, nothing to repeat
    EXPECT_EQ(picture.at(27 + 8, 0), blue);
}

// The pixels where two pictures differ.
std::vector<std::pair<int, int>> differences(const VgaPicture& a, const VgaPicture& b) {
    // The pictures must have the same size, since a's bounds are used for both. Pixels are listed
    // line by line from the top and left to right; the cursor test builds its own list in that
    // order and compares the two directly.
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) != b.at(x, y)) found.emplace_back(x, y);
        }
    }
    return found;
}

// One cursor shape in one mode. The scan lines count from 0 at the top of the cell, and both ends
// are included.
struct CursorCase {
    int mode;  // index in vga_modes
    CursorShape shape;
    int first_line;
    int last_line;
};

class CursorShapes : public testing::TestWithParam<CursorCase> {};

// The cursor lights its scan lines across the whole cell in the cell's foreground colour,
// and nothing else changes.
TEST_P(CursorShapes, LitOnExactlyItsScanLines) {
    // Two paints of the same screen, without and with the cursor, are compared. The 'x' is blank
    // in the made font and its attribute 0x1C is light red on blue, so each dot the cursor lights
    // must change from colour 1 to colour 12.
    const CursorCase& c = GetParam();
    const VgaMode& mode = vga_modes[c.mode];
    Screen screen(mode);
    screen.at(3, 5) = {'x', 0x1C};
    VgaPicture without = screen.paint();
    screen.frame.cursor = c.shape;
    screen.frame.cursor_row = 3;
    screen.frame.cursor_column = 5;
    VgaPicture with = screen.paint();
    int cell_width = 9 * mode.dot_width;
    std::vector<std::pair<int, int>> expected;
    // Collects just those pixels of the expected lines that really have the foreground colour. In
    // mode 0 the overwrite cursor is at y = 2 * 16 + 14 = 46, x = 36 to 44.
    for (int line = c.first_line; line <= c.last_line; ++line) {
        for (int x = 0; x < cell_width; ++x) {
            int y = 2 * mode.glyph_height + line;
            if (with.at(4 * cell_width + x, y) == vga_colours[12]) {
                expected.emplace_back(4 * cell_width + x, y);
            }
        }
    }
    // The count catches a pixel that stayed unlit, since the loop above would merely leave it out:
    // insert in mode 0 needs 8 * 9 = 72. The comparison after it catches a change anywhere else.
    EXPECT_EQ(expected.size(),
              static_cast<std::size_t>((c.last_line - c.first_line + 1) * cell_width));
    EXPECT_EQ(differences(without, with), expected);
}

INSTANTIATE_TEST_SUITE_P(VgaPainter, CursorShapes,
                         testing::Values(CursorCase{0, CursorShape::overwrite, 14, 14},
                                         CursorCase{0, CursorShape::insert, 8, 15},
                                         CursorCase{1, CursorShape::overwrite, 14, 14},
                                         CursorCase{1, CursorShape::insert, 8, 15},
                                         CursorCase{3, CursorShape::overwrite, 7, 7},
                                         CursorCase{3, CursorShape::insert, 4, 7}));

// Seventy frames take in two whole cycles of 32 and the start of a third, so both changes are
// crossed: dark at 16 and 48, lit again at 32 and 64. The cursor must keep the same phase as the
// blinking text, and the steady cell beside it must not change.
TEST(VgaPainter, BlinkIsLitForFrames0To15AndDarkFor16To31) {
    Screen screen(mode_80x25);
    screen.at(1, 1) = {solid, 0x84};  // blinking red on black
    screen.at(1, 2) = {solid, 0x04};  // steady red
    screen.frame.cursor = CursorShape::overwrite;
    screen.frame.cursor_row = 2;
    screen.frame.cursor_column = 1;
    for (long frame = 0; frame < 70; ++frame) {
        bool lit = frame % 32 < 16;
        VgaPicture picture = screen.paint(frame);
        EXPECT_EQ(picture.at(3, 3), lit ? vga_colours[4] : vga_colours[0]) << frame;
        EXPECT_EQ(picture.at(12, 3), vga_colours[4]) << frame;
        // The cursor stands on a blank cell of attribute 7, and y = 16 + 14 is its scan line in
        // row 2.
        EXPECT_EQ(picture.at(3, 16 + 14), lit ? vga_colours[7] : vga_colours[0]) << frame;
    }
}

TEST(VgaPainter, FortyColumnsDrawEachDotTwoPixelsWide) {
    const VgaMode& mode = vga_modes[1];
    Screen screen(mode);
    screen.at(1, 1) = {eighth, 0x0F};
    screen.at(1, 40) = {line_code, 0x0F};
    VgaPicture picture = screen.paint();
    ASSERT_EQ(picture.width, 720);
    // A cell is 18 pixels wide here. Dot 7 covers x = 14 and 15, and the repeated 9th dot of 0xC4
    // adds 16 and 17. The second cell is column 40, starting at 39 * 18 = 702, so its last pixel,
    // 719, is also the picture's last.
    for (int x = 0; x < 18; ++x) {
        bool lit = x == 14 || x == 15;
        EXPECT_EQ(picture.at(x, 0), lit ? vga_colours[15] : vga_colours[0]) << x;
        bool line_lit = x >= 14;
        EXPECT_EQ(picture.at(39 * 18 + x, 0), line_lit ? vga_colours[15] : vga_colours[0]) << x;
    }
}

TEST(VgaPainter, ModesGiveTheirPictureSizes) {
    struct Size {
        const char* name;
        int columns, rows, height;
    };
    for (Size size : {Size{"80x25", 80, 25, 400}, Size{"40x25", 40, 25, 400},
                      Size{"80x43", 80, 43, 350}, Size{"80x50", 80, 50, 400}}) {
        std::optional<VgaMode> mode = vga_mode_named(size.name);
        ASSERT_TRUE(mode) << size.name;
        EXPECT_EQ(mode->columns, size.columns);
        EXPECT_EQ(mode->rows, size.rows);
        EXPECT_EQ(Screen(*mode).paint().height, size.height);
        // The rows may leave lines over: 43 rows of 8 lines take 344 of the 350, while 50 rows
        // take all 400.
        EXPECT_LE(mode->rows * mode->glyph_height, size.height);
    }
    // Near misses matter as much as nonsense: an unlisted row count, a trailing letter or a sign
    // must not be matched to a mode.
    for (const char* absurd : {"", "80x24", "0x0", "80x25x", "99999x99999", "-80x25"}) {
        EXPECT_FALSE(vga_mode_named(absurd)) << absurd;
    }
}

// Column 81 of row 1 has the cell index of row 2, column 1, so a cursor placed by index alone
// would show up there. The picture must equal the one with the cursor hidden.
TEST(VgaPainter, CursorPastTheRowIsNotDrawn) {
    Screen screen(mode_80x25);
    VgaPicture without = screen.paint();
    screen.frame.cursor = CursorShape::insert;
    screen.frame.cursor_row = 1;
    screen.frame.cursor_column = 81;
    EXPECT_TRUE(differences(without, screen.paint()).empty());
}

}  // namespace
}  // namespace zorble
