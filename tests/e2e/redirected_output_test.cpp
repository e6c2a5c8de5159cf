// Standard output redirected to a file, keys typed on the terminal: the editing is echoed on
// the terminal, and the file gets the prompt, the line once at Enter and everything after.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

SessionOptions program_writing_to_file() {
    SessionOptions options = program_on_terminal();
    options.output = OutputTo::file;
    return options;
}

TEST(RedirectedOutput, EchoesOnTheTerminalAndWritesTheLineOnceToTheFile) {
    PtySession session(program_writing_to_file());
    ASSERT_TRUE(session.wait_ready());
    ASSERT_TRUE(session.type("HeLxo"));
    for (std::string_view key : {keys::left, keys::left, std::string_view("L")}) {
        ASSERT_TRUE(session.press(key));
    }
    EXPECT_EQ(session.row_text(1), "HeLLo");
    expect_colours(session, 1, 1, 5, 15, false);
    ASSERT_TRUE(enter_and_wait_for_end(session));

    EXPECT_EQ(printable(session.output_bytes()),
              printable(prompt + "HeLLo" + repeated(crlf, 7) + std::string(37, ' ') + "OllEh"));
    EXPECT_EQ(session.row_text(1), "HeLLo");
    for (int row = 2; row <= 25; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    EXPECT_EQ(session.cursor().row, 2);  // a fresh line below the echoed entry
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(RedirectedOutput, WritesTypedCharactersAsTheirCodePageBytes) {
    PtySession session(program_writing_to_file());
    ASSERT_TRUE(session.wait_ready());
    ASSERT_TRUE(session.type("\u00e9a\u00df"));  // CP437 130, a, 225
    EXPECT_EQ(session.row_text(1), "\u00e9a\u00df");
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(printable(session.output_bytes()),
              printable(prompt + "\x82" + "a\xe1" + repeated(crlf, 7) + std::string(37, ' ') +
                        "\xe1" + "A\x82"));
    expect_clean_end(session);
}

TEST(RedirectedOutput, BreakGoesToTheFileAndEndsWithoutTheKeyPrompt) {
    PtySession session(program_writing_to_file());
    ASSERT_TRUE(session.wait_ready());
    ASSERT_TRUE(session.type("hel"));
    session.send(keys::ctrl_c);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(printable(session.output_bytes()), printable(prompt + "*Break*"));
    EXPECT_EQ(session.row_text(1), "hel");
    EXPECT_EQ(session.row_text(2), "");
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
