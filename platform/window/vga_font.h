#pragma once
// The PC's text-mode font: 256 glyphs of one size, read at run time from a font file of the
// system (a TrueType pixel font drawn in monochrome at its pixel size, or a PSF console
// font, plain or gzipped). Knows nothing of windows: the painter draws from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorble {

struct VgaFont {
    int width = 0;   // dots of a glyph: 8, or 9 where the font draws the 9th column itself
    int height = 0;  // lines of a glyph
    std::vector<std::uint8_t> dots;  // 256 * height * width, 1 where the dot is lit
    std::string source;              // the file the glyphs came from
};

inline bool font_dot(const VgaFont& font, int code, int line, int column) {
    return font.dots[(static_cast<std::size_t>(code) * font.height + line) * font.width + column];
}

// The Unicode character at which a pixel font of the PC set keeps a code's glyph: the
// usual one, except for 11 codes the font keeps at look-alikes (E0 at U+0251, and so on).
char32_t font_code_point(std::uint8_t code);

// A PSF console font of 256 glyphs, 8 dots wide (PSF1, or PSF2 of width 8), gzipped or not.
// False, with the reason, for anything else.
bool read_psf_font(std::string_view bytes, VgaFont& font, std::string& error);
// A TrueType pixel font drawn at height pixels, each code at its code point; width from the
// font's advance (8 or 9). False, with the reason, where the file is not such a font or a
// code's glyph is missing or does not fit the cell.
bool read_truetype_font(std::string_view bytes, int height, VgaFont& font, std::string& error);
// A font file of either kind, by its first bytes.
bool read_font_file(const std::string& path, int height, VgaFont& font, std::string& error);

// The PC's font for glyphs of height 16 or 8: the file chosen, when one is (and nothing
// else then), or else the system's font files, the exact one first and the fallbacks after.
// False, with why the first choice failed, when none can be read.
bool load_vga_font(int height, const std::string& chosen, VgaFont& font, std::string& error);

}  // namespace zorble
