// Standard input redirected, standard output on the terminal: the line comes from the
// bytes, is echoed on the screen as it is entered, and the screen ends as after typing.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

TEST(PipedInput, ShowsTheWordBackwardsOnTerminalsOf25And24Rows) {
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        SessionOptions options = program_reading("HeLLo\n");
        options.rows = rows;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for_end());

        expect_hello_screen(session, rows);
    }
}

TEST(PipedInput, ReportsTheEndOfInputOnTheNextRowWithoutTheKeyPrompt) {
    PtySession session(program_reading(""));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), entry_row(""));
    EXPECT_TRUE(is_end_of_input_report(session.row_text(2))) << session.describe();
    expect_colours(session, 2, 1, 62, 15, false);
    EXPECT_EQ(session.row_text(3), "");
    EXPECT_EQ(session.row_text(4), "");
    EXPECT_EQ(session.cursor().row, 3);  // the report's line end: column 1 of an empty row
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(PipedInput, ShowsTheRefusalAndAsksAgain) {
    PtySession session(program_reading("a,b\nHeLLo\n"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), entry_row("a,b"));
    EXPECT_EQ(session.row_text(2), "");
    EXPECT_EQ(session.row_text(3), "Redo from start");
    EXPECT_EQ(session.row_text(4), entry_row("HeLLo"));
    EXPECT_EQ(session.row_text(11), word_row(38, "OllEh"));
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
