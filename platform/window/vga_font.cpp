/*
 * Fills a VgaFont with 256 character cells of equal size, one element per dot, from either a PSF
 * bitmap font (plain or gzipped) or a TrueType font drawn through FreeType. load_vga_font picks
 * the file, read_font_file tells the format by the leading bytes, and the chosen reader sizes and
 * clears the dots before setting the lit ones. Failures travel back as false with a text in
 * `error`, which gains the file's path on the way up. The font's contents count only when true is
 * returned.
 */
#include "platform/window/vga_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <array>
#include <fstream>
#include <iterator>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

constexpr int glyph_count = 256;
// No font file of the PC is anywhere near this; a bigger one is not a font of it.
constexpr std::size_t largest_font_file = 4 << 20;

struct FontPoint {
    std::uint8_t code;
    char32_t point;
};
// Where the pixel fonts of the PC set keep the glyphs whose usual character they lack.
constexpr FontPoint own_points[] = {
    {0xE0, 0x0251}, {0xE2, 0x1D26}, {0xE3, 0x1D28}, {0xE4, 0x2211}, {0xE5, 0x01A1}, {0xE7, 0x1D1B},
    {0xE8, 0x0278}, {0xE9, 0x03F4}, {0xEA, 0x2126}, {0xED, 0x2205}, {0xEE, 0x2208},
};

// The system's font files, best first, for each glyph height.
struct FontFile {
    int height;
    const char* path;
};
// Order matters only among entries of the same height, since the search skips the others.
constexpr FontFile system_fonts[] = {
    {16, "/usr/share/fonts/pc/Px_IBM_VGA9.ttf"},        {16, "/usr/share/fonts/pc/Px_IBM_VGA8.ttf"},
    {16, "/usr/share/consolefonts/default8x16.psf.gz"}, {8, "/usr/share/fonts/pc/Px_IBM_BIOS.ttf"},
    {8, "/usr/share/fonts/pc/Px_IBM_CGA.ttf"},
};

// Clearing the cells lets the readers write lit dots only, and wipes what a failed earlier file
// left. A 9 by 16 font takes 256 * 16 * 9 = 36864 elements.
void start_font(VgaFont& font, int width, int height) {
    font.width = width;
    font.height = height;
    font.dots.assign(static_cast<std::size_t>(glyph_count) * height * width, 0);
}

void set_dot(VgaFont& font, int code, int line, int column) {
    font.dots[(static_cast<std::size_t>(code) * font.height + line) * font.width + column] = 1;
}

bool gunzip(std::string_view bytes, std::string& out) {
    z_stream stream{};
    // 15 is zlib's largest window; adding 16 makes it expect a gzip header and trailer instead of
    // a zlib one.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::array<char, 16384> block;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block.data());
        stream.avail_out = block.size();
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(block.data(), block.size() - stream.avail_out);
        // Checked after each block, so a small file that unpacks to something huge is stopped at
        // most one block past the limit.
        if (out.size() > largest_font_file) status = Z_DATA_ERROR;
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut short
    }
    inflateEnd(&stream);
    // Input cut short ends the loop with another status, so only a complete stream counts.
    return status == Z_STREAM_END;
}

// Starts at the highest byte and shifts down: 10 01 00 00 gives 0x110. The caller makes sure four
// bytes are there.
std::uint32_t little_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The glyphs of one byte a row, 8 dots wide, from offset at.
bool read_byte_rows(std::string_view bytes, std::size_t at, int height, std::size_t glyph_size,
                    VgaFont& font, std::string& error) {
    if (height < 1 || height > 32) {
        error = "glyphs of " + std::to_string(height) + " lines";
        return false;
    }
    // With 16 lines after a 4-byte header, 4 + 16 * 256 = 4100 bytes are needed. Anything beyond,
    // such as further glyphs, is ignored.
    if (bytes.size() < at + glyph_size * glyph_count) {
        error = "the glyphs are cut short";
        return false;
    }
    start_font(font, 8, height);
    for (int code = 0; code < glyph_count; ++code) {
        for (int line = 0; line < height; ++line) {
            auto row = static_cast<unsigned char>(bytes[at + code * glyph_size + line]);
            // The top bit is the leftmost dot: a row of 0x18 lights columns 3 and 4.
            for (int column = 0; column < 8; ++column) {
                if (row & (0x80 >> column)) set_dot(font, code, line, column);
            }
        }
    }
    return true;
}

bool read_psf1(std::string_view bytes, VgaFont& font, std::string& error) {
    if (bytes.size() < 4) {
        error = "the header is cut short";
        return false;
    }
    int height = static_cast<unsigned char>(bytes[3]);
    return read_byte_rows(bytes, 4, height, height, font, error);
}

bool read_psf2(std::string_view bytes, VgaFont& font, std::string& error) {
    if (bytes.size() < 32) {
        error = "the header is cut short";
        return false;
    }
    std::uint32_t header_size = little_endian(bytes, 8);
    std::uint32_t count = little_endian(bytes, 16);
    std::uint32_t glyph_size = little_endian(bytes, 20);
    std::uint32_t height = little_endian(bytes, 24);
    std::uint32_t width = little_endian(bytes, 28);
    // Eight dots fill one byte a row, so a glyph's size must equal its height. The height is
    // compared while still unsigned, so the cast below cannot turn it negative; zero is refused by
    // read_byte_rows.
    if (width != 8 || count < glyph_count || height > 32 || glyph_size != height) {
        error = "not 256 glyphs 8 dots wide";
        return false;
    }
    return read_byte_rows(bytes, header_size, static_cast<int>(height), glyph_size, font, error);
}

// Releases FreeType on every return path, the face before the library that owns it. Null members
// are skipped, so a start that failed halfway is cleaned up too.
struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Codes whose glyph is blank on the PC: a font may lack a glyph for them.
bool blank_code(int code) {
    return code == 0 || code == 32 || code == 255;
}

// One glyph drawn in monochrome into the cell, the baseline at ascender lines from the top.
bool draw_glyph(FT_Face face, int code, int ascender, VgaFont& font, std::string& error) {
    FT_UInt index = FT_Get_Char_Index(face, font_code_point(static_cast<std::uint8_t>(code)));
    // Index 0 is FreeType's answer for a missing character. For a blank code the cleared cell is
    // already right.
    if (index == 0) {
        if (blank_code(code)) return true;
        error = "no glyph for code " + std::to_string(code);
        return false;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) !=
            0 ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        error = "the glyph of code " + std::to_string(code) + " cannot be drawn";
        return false;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    int left = face->glyph->bitmap_left;
    int top = ascender - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // The pitch is signed, so the row is widened to a signed type before multiplying.
        const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned dot = 0; dot < bitmap.width; ++dot) {
            if (!(bits[dot / 8] & (0x80 >> (dot % 8)))) continue;
            int line = top + static_cast<int>(row);
            int column = left + static_cast<int>(dot);
            // Unlit dots were skipped above, so a bitmap may overhang the cell as long as its lit
            // dots stay inside.
            if (line < 0 || line >= font.height || column < 0 || column >= font.width) {
                error = "the glyph of code " + std::to_string(code) + " does not fit the cell";
                return false;
            }
            set_dot(font, code, line, column);
        }
    }
    return true;
}

bool read_file(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be opened";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), {});
    if (file.bad()) {
        error = "cannot be read";
        return false;
    }
    if (bytes.size() > largest_font_file) {
        error = "too large for a font of the PC";
        return false;
    }
    return true;
}

}  // namespace

// The PC set's own places win over the usual character: 0xE4 gives 0x2211 from the table, while
// 0xE1, not listed, goes to cp437_glyph.
char32_t font_code_point(std::uint8_t code) {
    for (const FontPoint& own : own_points) {
        if (own.code == code) return own.point;
    }
    return cp437_glyph(code);
}

bool read_psf_font(std::string_view bytes, VgaFont& font, std::string& error) {
    // Declared outside the branch because `bytes` is made to view it and is read until the
    // function returns.
    std::string unpacked;
    if (bytes.starts_with("\x1f\x8b")) {
        if (!gunzip(bytes, unpacked)) {
            error = "the gzip data is damaged";
            return false;
        }
        bytes = unpacked;
    }
    if (bytes.starts_with("\x36\x04")) return read_psf1(bytes, font, error);
    if (bytes.starts_with("\x72\xb5\x4a\x86")) return read_psf2(bytes, font, error);
    error = "not a PSF font";
    return false;
}

bool read_truetype_font(std::string_view bytes, int height, VgaFont& font, std::string& error) {
    FreeType freetype;
    if (FT_Init_FreeType(&freetype.library) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    // FreeType reads from this memory without copying it, so `bytes` must outlive the face, which
    // is released on return.
    if (FT_New_Memory_Face(freetype.library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &freetype.face) != 0) {
        error = "not a font FreeType can read";
        return false;
    }
    FT_Face face = freetype.face;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height)) != 0 ||
        FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) != 0) {
        error = "cannot be drawn at " + std::to_string(height) + " pixels";
        return false;
    }
    // Advances are in 64ths of a pixel: 576 >> 6 is 9. The width of M stands for the whole font's
    // cell width.
    long advance = face->glyph->advance.x >> 6;
    if (advance != 8 && advance != 9) {
        error = "glyphs " + std::to_string(advance) + " pixels wide, not 8 or 9";
        return false;
    }
    start_font(font, static_cast<int>(advance), height);
    // Adding 32, half a pixel, rounds to the nearest line: 800 (12.5 pixels) becomes 13.
    int ascender = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
    for (int code = 0; code < glyph_count; ++code) {
        if (!draw_glyph(face, code, ascender, font, error)) return false;
    }
    return true;
}

bool read_font_file(const std::string& path, int height, VgaFont& font, std::string& error) {
    std::string bytes;
    bool read = read_file(path, bytes, error);
    if (read) {
        bool psf = bytes.starts_with("\x1f\x8b") || bytes.starts_with("\x36\x04") ||
                   bytes.starts_with("\x72\xb5\x4a\x86");
        read = psf ? read_psf_font(bytes, font, error)
                   : read_truetype_font(bytes, height, font, error);
    }
    // A PSF font brings its own height, whatever was asked for; a TrueType font was drawn at the
    // requested one.
    if (read && font.height != height) {
        error =
            "glyphs of " + std::to_string(font.height) + " lines, not " + std::to_string(height);
        read = false;
    }
    if (!read) {
        error = "font " + path + ": " + error;
        return false;
    }
    font.source = path;
    return true;
}

// A chosen file is the only one tried, with no fallback to the system's fonts. Otherwise the first
// file that loads wins, and if none does, the error kept is that of the first one tried, the
// preferred font.
bool load_vga_font(int height, const std::string& chosen, VgaFont& font, std::string& error) {
    if (!chosen.empty()) return read_font_file(chosen, height, font, error);
    std::string first_error;
    for (const FontFile& file : system_fonts) {
        if (file.height != height) continue;
        if (read_font_file(file.path, height, font, error)) return true;
        if (first_error.empty()) first_error = error;
    }
    error = first_error;
    return false;
}

}  // namespace zorble
