// Terminals that take less than colour and cursor moves: a dumb terminal, which gets not one
// escape byte and keeps its own line editing, and a user who asked for no colour (NO_COLOR),
// who gets the attributes as the PC's monochrome display showed them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// TERM dumb or unset: the prompt and the word as the stream bytes, the line typed in the
// terminal's own line mode (its erase key works) and shown once, by the terminal's echo.
TEST(PlainTerminals, ADumbTerminalGetsNoEscapeByteAndItsOwnLineEditing) {
    for (const char* term : {"dumb", ""}) {
        SCOPED_TRACE(*term ? term : "TERM unset");
        SessionOptions options = program_on_terminal();
        options.term = term;
        PtySession session(options);
        ASSERT_TRUE(session.wait_until(
            [&] { return session.received().find("backwards? ") != std::string::npos; }));
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
        session.send("HeLLx\x7fo\r");
        ASSERT_TRUE(session.wait_for_end());
        const std::string& bytes = session.received();
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << printable(bytes);
        EXPECT_EQ(times_in(bytes, "HeLLo"), 0) << printable(bytes);  // typed as HeLLx, erase, o
        EXPECT_EQ(session.row_text(1), entry_row("HeLLo"));
        EXPECT_EQ(times_in(bytes, "OllEh"), 1) << printable(bytes);
        EXPECT_NE(bytes.find("                                     OllEh"), std::string::npos);
        EXPECT_TRUE(session.end().exited);
        EXPECT_EQ(session.end().exit_status, 0);
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()));
    }
}

// NO_COLOR set and not empty: no colour, not even the cursor's; bright white is bold, the
// word blinks, and the key table's refusals still ring.
TEST(PlainTerminals, NoColourSendsTheMonochromeAttributesOnly) {
    SessionOptions options = program_on_terminal();
    options.environment = {"NO_COLOR=1"};
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    const std::string& bytes = session.received();
    for (std::string_view colour : {"\x1b[0;3", "\x1b[0;9", "38;", "48;", ";40", "\x1b]12;#"}) {
        EXPECT_EQ(bytes.find(colour), std::string::npos) << printable(colour) << printable(bytes);
    }
    EXPECT_EQ(session.row_text(1), entry_row("HeLLo"));
    EXPECT_TRUE(session.cell(1, 1).bold);
    EXPECT_EQ(session.cell(1, 1).foreground, default_colour);
    EXPECT_EQ(session.cell(1, 1).background, default_colour);
    EXPECT_EQ(session.row_text(8), word_row(38, "OllEh"));
    EXPECT_TRUE(session.cell(8, 38).blink);
    EXPECT_FALSE(session.cell(8, 38).bold);
    EXPECT_EQ(session.cell(8, 38).foreground, default_colour);
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
