// Standard streams closed by the shell (<&-, >&-): a closed input is an empty redirected
// input, a closed output is a redirected output that goes nowhere, and the terminal opened
// for the screen never takes the place of either.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

SessionOptions program_with_closed(const char* redirections) {
    SessionOptions options = program_on_terminal();
    options.command = {"/bin/sh", "-c", std::string("exec \"$0\" ") + redirections, ZORBLE_BINARY};
    return options;
}

TEST(ClosedStreams, ClosedInputIsAnEmptyInputReportedOnTheScreen) {
    PtySession session(program_with_closed("<&-"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), entry_row(""));
    EXPECT_TRUE(is_end_of_input_report(session.row_text(2))) << session.describe();
    expect_clean_end(session);
}

TEST(ClosedStreams, ClosedOutputGoesNowhereWhileTheTypingIsEchoed) {
    PtySession session(program_with_closed(">&-"));
    ASSERT_TRUE(session.wait_ready());
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(1), "HeLLo");
    for (int row = 2; row <= 25; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    EXPECT_EQ(session.received().find("What"), std::string::npos);
    expect_clean_end(session);
}

TEST(ClosedStreams, BothClosedEndAtOnceWithNothingShown) {
    PtySession session(program_with_closed("<&- >&-"));
    ASSERT_TRUE(session.wait_for_end());
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    EXPECT_EQ(session.received().find("What"), std::string::npos);
    EXPECT_EQ(session.received().find("Input"), std::string::npos);
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
