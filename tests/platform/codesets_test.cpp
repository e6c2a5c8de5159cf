#include "platform/pc/codesets.h"

#include <gtest/gtest.h>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

using enum Codeset;
constexpr Codeset eight_bit_sets[] = {ascii, latin1, latin9, koi8r, cp437};

TEST(Codesets, AreKnownByTheirNamesAsLocalesSpellThem) {
    struct Case {
        const char* name;
        Codeset set;
    };
    const Case cases[] = {
        {"ISO-8859-1", latin1}, {"ISO8859-1", latin1},   {"iso88591", latin1},
        {"latin1", latin1},     {"ISO-8859-15", latin9}, {"iso885915", latin9},
        {"KOI8-R", koi8r},      {"koi8r", koi8r},        {"CP437", cp437},
        {"IBM437", cp437},      {"ANSI_X3.4-1968", ascii}, {"ISO-8859-5", ascii},
        {"EUC-JP", ascii},      {"", ascii},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeset_named(c.name), c.set) << c.name;
    }
}

// Every cell code is one byte in every set, never a control code: the set's byte for a glyph
// it has, which the set reads back as that glyph and typing it gives the code back; a
// stand-in for the rest.
TEST(Codesets, ShowEachGlyphTheSetHasAndTakeItsByteBack) {
    for (Codeset set : eight_bit_sets) {
        int shown = 0;
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE(::testing::Message() << "set " << int(set) << ", code " << code);
            std::string bytes;
            append_cell_glyph_in(bytes, static_cast<std::uint8_t>(code), set);
            ASSERT_EQ(bytes.size(), 1u);
            const auto byte = static_cast<std::uint8_t>(bytes[0]);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << int{byte};
            EXPECT_FALSE(set != cp437 && set != koi8r && byte >= 0x80 && byte < 0xA0);
            if (byte < 0x80 || (code == '?' && byte == '?')) continue;
            ++shown;
            EXPECT_EQ(codeset_character(set, byte), cp437_glyph(static_cast<std::uint8_t>(code)));
            EXPECT_EQ(cp437_code_for(codeset_character(set, byte)), code);
        }
        if (set == ascii) {
            EXPECT_EQ(shown, 0);
        }
        if (set == cp437) {
            EXPECT_EQ(shown, 128);
        }
    }
}

TEST(Codesets, ShowTheGlyphsOfEachSet) {
    struct Case {
        Codeset set;
        std::uint8_t code;
        char shown;
    };
    const Case cases[] = {
        {latin1, 130, '\xe9'}, {latin1, 148, '\xf6'}, {latin1, 176, '?'},  // é ö ░
        {latin1, 255, '\xa0'}, {latin9, 130, '\xe9'}, {latin1, 171, '\xbd'},  // NBSP é ½
        {latin9, 171, '?'},    {latin9, 172, '?'},    {koi8r, 176, '\x90'},  // ½ ¼ (Œ œ) ░
        {koi8r, 196, '\x80'},  {koi8r, 130, '?'},     {cp437, 176, '\xb0'},  // ─ é ░
        {cp437, 1, '?'},       {ascii, 130, '?'},     {koi8r, 'A', 'A'},     // ☺ é A
    };
    for (const Case& c : cases) {
        std::string bytes;
        append_cell_glyph_in(bytes, c.code, c.set);
        EXPECT_EQ(bytes, std::string(1, c.shown)) << int(c.set) << " " << int{c.code};
    }
}

}  // namespace
}  // namespace zorble
