// Typed bytes beyond ASCII: in a locale whose character set is not UTF-8 (the glyphs the set
// has shown in it, its typed bytes taken back to the PC's characters), and malformed UTF-8
// (a complete form that is no character is one refused key, a byte that starts nothing is
// the Latin-1 character it has always been).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

TEST(TypedBytes, ALatin1LocaleShowsAndTakesItsOwnCharacters) {
    SessionOptions options = program_on_terminal();
    options.lang = "en_US.ISO-8859-1";
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    for (std::string_view key : {"\xe9", "\xf6", "\xfc", "A"}) {  // é ö ü in Latin-1
        ASSERT_TRUE(session.press(key));
    }
    EXPECT_EQ(session.row_text(1), prompt + "\u00e9\u00f6\u00fcA");
    EXPECT_EQ(session.bells(), 0);
    const std::string& bytes = session.received();
    EXPECT_NE(bytes.find("\xe9\xf6\xfc" "A"), std::string::npos) << printable(bytes);
    // ¤ is no PC character: refused with the bell.
    ASSERT_TRUE(session.press("\xa4"));
    EXPECT_EQ(session.bells(), 1);
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(8), word_row(38, "a\u00fc\u00f6\u00e9"));
    expect_clean_end(session);
}

TEST(TypedBytes, AMalformedUtf8FormIsOneRefusedKey) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("ab"));
    const std::string_view malformed[] = {
        "\xfd\xbf\xbf\xba\x9c\x83",  // a 6-byte form, as an editor's terminal sends Ctrl+End
        "\xf8\x88\x80\x80\x80",      // a 5-byte form
        "\xc0\xbb",                  // an overlong ;
        "\xf4\x90\x80\x80",          // past U+10FFFF
        "\xed\xa0\x80",              // a surrogate
    };
    for (std::string_view form : malformed) {
        int bells = session.bells();
        ASSERT_TRUE(session.press(form));
        EXPECT_EQ(session.bells(), bells + 1) << printable(form);
        EXPECT_EQ(session.row_text(1), entry_row("ab")) << printable(form);
    }
    ASSERT_TRUE(session.press("\xbf"));  // a byte that starts nothing: Latin-1 ¿
    ASSERT_TRUE(session.type("c"));
    EXPECT_EQ(session.row_text(1), prompt + "ab\u00bfc");
    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
