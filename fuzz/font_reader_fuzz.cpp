// The font reader, with any bytes as a font file: as a PSF console font (gzipped or not)
// and as a TrueType pixel font at both heights. Never a crash; a font read has 256 glyphs of
// the size it says, and a font refused says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/window/vga_font.h"

namespace zorble {
namespace {

void check(bool read, const VgaFont& font, const std::string& error, int height) {
    if (!read) {
        if (error.empty()) std::abort();
        return;
    }
    if (font.width != 8 && font.width != 9) std::abort();
    if (height != 0 && font.height != height) std::abort();
    if (font.height < 1 || font.height > 32) std::abort();
    if (font.dots.size() != static_cast<std::size_t>(256) * font.width * font.height) std::abort();
}

}  // namespace
}  // namespace zorble

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zorble::VgaFont font;
    std::string error;
    zorble::check(zorble::read_psf_font(bytes, font, error), font, error, 0);
    for (int height : {16, 8}) {
        font = {};
        error.clear();
        zorble::check(zorble::read_truetype_font(bytes, height, font, error), font, error, height);
    }
    return 0;
}
