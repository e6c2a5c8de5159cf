// The font reader against the system's font files: every code of the exact VGA font drawn
// as the file draws it, the console font that stands in for it, the 8-line font, and files
// that are missing, cut short or not fonts of the PC at all.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/window/vga_font.h"
#include "platform/window/vga_painter.h"

namespace zorble {
namespace {

const std::string vga9 = "/usr/share/fonts/pc/Px_IBM_VGA9.ttf";
const std::string console_font = "/usr/share/consolefonts/default8x16.psf.gz";
const std::string cga = "/usr/share/fonts/pc/Px_IBM_CGA.ttf";

bool exists(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

#define NEED(path) \
    if (!exists(path)) GTEST_SKIP() << path << " is not installed"

std::string bytes_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A glyph as lines of dots ('#' lit), 9 wide.
using Glyph = std::vector<std::string>;

// The glyph as FreeType draws it from the file, placed on the font's baseline.
Glyph truetype_glyph(FT_Face face, std::uint8_t code) {
    Glyph glyph(16, std::string(9, '.'));
    char32_t point = font_code_point(code);
    if (FT_Get_Char_Index(face, point) == 0) return glyph;
    EXPECT_EQ(FT_Load_Char(face, point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    int top = static_cast<int>(face->size->metrics.ascender >> 6) - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned dot = 0; dot < bitmap.width; ++dot) {
            if (bitmap.buffer[row * bitmap.pitch + dot / 8] & (0x80 >> (dot % 8))) {
                glyph.at(top + row).at(face->glyph->bitmap_left + dot) = '#';
            }
        }
    }
    return glyph;
}

// The glyph of a PSF1 file of 16 lines, its 9th column by the VGA's rule.
Glyph psf_glyph(const std::string& font, std::uint8_t code) {
    Glyph glyph(16, std::string(9, '.'));
    for (int line = 0; line < 16; ++line) {
        auto row = static_cast<unsigned char>(font.at(4 + code * 16 + line));
        for (int dot = 0; dot < 8; ++dot) {
            if (row & (0x80 >> dot)) glyph[line][dot] = '#';
        }
        if (code >= 0xC0 && code <= 0xDF) glyph[line][8] = glyph[line][7];
    }
    return glyph;
}

std::string gunzipped(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    std::string out;
    char block[4096];
    int got;
    while ((got = gzread(file, block, sizeof block)) > 0)
        out.append(block, got);
    gzclose(file);
    return out;
}

// The cell of a code as the painter drew it on an 80 x 25 screen holding all 256 codes.
struct AllCodes {
    VgaFont font;
    std::vector<Cell> cells = std::vector<Cell>(80 * 25, Cell{32, 0x07});
    VgaPicture picture;
    explicit AllCodes(const std::string& path) {
        std::string error;
        EXPECT_TRUE(read_font_file(path, 16, font, error)) << error;
        for (int code = 0; code < 256; ++code)
            cells[code] = {static_cast<std::uint8_t>(code), 0x07};
        Frame frame;
        frame.cells = cells.data();
        frame.cursor = CursorShape::hidden;
        paint_frame(font, vga_modes[0], frame, 0, picture);
    }
    Glyph drawn(int code) const {
        Glyph glyph(16, std::string(9, '.'));
        for (int line = 0; line < 16; ++line) {
            for (int dot = 0; dot < 9; ++dot) {
                std::uint32_t pixel = picture.at(code % 80 * 9 + dot, code / 80 * 16 + line);
                EXPECT_TRUE(pixel == vga_colours[7] || pixel == vga_colours[0]);
                if (pixel == vga_colours[7]) glyph[line][dot] = '#';
            }
        }
        return glyph;
    }
};

TEST(VgaFont, EveryCodeIsDrawnAsTheVgaFontFileDrawsIt) {
    NEED(vga9);
    AllCodes all(vga9);
    EXPECT_EQ(all.font.width, 9);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, vga9.c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 16);
    for (int code = 0; code < 256; ++code) {
        Glyph drawn = all.drawn(code);
        EXPECT_EQ(drawn, truetype_glyph(face, static_cast<std::uint8_t>(code))) << code;
        // The file draws the 9th column by the rule itself.
        for (int line = 0; line < 16; ++line) {
            char ninth = code >= 0xC0 && code <= 0xDF ? drawn[line][7] : '.';
            EXPECT_EQ(drawn[line][8], ninth) << code << " line " << line;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// The console font stands in for the VGA font where fonts-pc is missing: the same glyphs
// but for four codes.
TEST(VgaFont, ConsoleFontIsDrawnByTheRuleAndDiffersFromTheVgaFontAtFourCodes) {
    NEED(console_font);
    NEED(vga9);
    AllCodes console(console_font);
    AllCodes vga(vga9);
    EXPECT_EQ(console.font.width, 8);
    std::string psf = gunzipped(console_font);
    ASSERT_EQ(psf.substr(0, 2), "\x36\x04");
    std::set<int> differing;
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(console.drawn(code), psf_glyph(psf, static_cast<std::uint8_t>(code))) << code;
        Glyph a = console.drawn(code), b = vga.drawn(code);
        for (int line = 0; line < 16; ++line) {
            if (a[line].substr(0, 8) != b[line].substr(0, 8)) differing.insert(code);
        }
    }
    EXPECT_EQ(differing, (std::set<int>{'-', '0', '@', 244}));
}

TEST(VgaFont, EightLineFontForFortyThreeAndFiftyRows) {
    NEED(cga);
    VgaFont font;
    std::string error;
    ASSERT_TRUE(load_vga_font(8, "", font, error)) << error;
    EXPECT_EQ(font.height, 8);
    EXPECT_EQ(font.width, 8);
    // 'A' of the PC's 8 x 8 font.
    const char* rows[8] = {"..##....", ".####...", "##..##..", "##..##..",
                           "######..", "##..##..", "##..##..", "........"};
    for (int line = 0; line < 8; ++line) {
        for (int dot = 0; dot < 8; ++dot) {
            EXPECT_EQ(font_dot(font, 'A', line, dot), rows[line][dot] == '#') << line << dot;
        }
    }
}

std::string gzipped(const std::string& bytes) {
    std::string out(compressBound(bytes.size()) + 64, '\0');
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = bytes.size();
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = out.size();
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The TrueType file with the tags of its character map and its glyph names renamed (FreeType
// makes a map from the names): a font with no glyph for any character.
std::string without_character_map(std::string font) {
    int tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (int i = 0; i < tables; ++i) {
        for (const char* tag : {"cmap", "post"}) {
            if (font.compare(12 + 16 * i, 4, tag) == 0) font[12 + 16 * i] = 'x';
        }
    }
    return font;
}

struct BadFont {
    const char* name;
    std::string bytes;   // written to a file of its own; "missing": no file
    std::string reason;  // a part of the error
};

TEST(VgaFont, BadFontFilesGiveAClearErrorAndNoGlyphs) {
    NEED(vga9);
    NEED(console_font);
    std::string ttf = bytes_of(vga9);
    std::string psf = gunzipped(console_font);
    std::string psf_zero_height = psf;
    psf_zero_height[3] = 0;
    std::string psf_8_lines = psf;
    psf_8_lines[3] = 8;  // claims 8 lines: a font for 43 and 50 rows, asked as 16
    std::string gz = bytes_of(console_font);
    std::vector<BadFont> cases = {
        {"missing", "missing", "cannot be opened"},
        {"empty", "", "not a font"},
        {"wrong magic", "hello, world, this is no font at all", "not a font"},
        {"psf cut short", psf.substr(0, 1000), "cut short"},
        {"psf header only", psf.substr(0, 3), "cut short"},
        {"psf of no lines", psf_zero_height, "0 lines"},
        {"psf of other lines", psf_8_lines, "not 16"},
        {"gzip cut short", gz.substr(0, gz.size() / 2), "gzip"},
        {"gzip of garbage", "\x1f\x8b\x08\x00garbage garbage garbage", "gzip"},
        {"gzip of no font", gzipped("plain text, gzipped"), "not a PSF"},
        {"truetype cut short", ttf.substr(0, 2000), "not a font"},
        {"truetype without glyphs", without_character_map(ttf), "no glyph for code 1"},
    };
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (exists(dejavu)) cases.push_back({"not a PC font", bytes_of(dejavu), "not 8 or 9"});
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zorble-font-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const BadFont& bad : cases) {
        std::string path = (folder / "font").string();
        std::filesystem::remove(path);
        if (bad.bytes != "missing") std::ofstream(path, std::ios::binary) << bad.bytes;
        VgaFont font;
        std::string error;
        EXPECT_FALSE(load_vga_font(16, path, font, error)) << bad.name;
        EXPECT_NE(error.find("font " + path + ": "), std::string::npos)
            << bad.name << ": " << error;
        EXPECT_NE(error.find(bad.reason), std::string::npos) << bad.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << bad.name;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorble
