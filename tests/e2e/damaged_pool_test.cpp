// A damaged owner record in the text pool, found while the program runs (a test build whose
// one step prints such a text): the report of the fatal condition, the key prompt on a
// terminal, and an exit with status 0, never an abort.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

const std::string report = "String space corrupt in module ZORBLE   at address 0000:0000";

SessionOptions damaged_owner_program(SessionOptions options) {
    options.command = {ZORBLE_DAMAGED_OWNER_BINARY};
    return options;
}

TEST(DamagedPool, OnATerminalEndsWithTheReportAndTheKeyPrompt) {
    PtySession session(damaged_owner_program(program_on_terminal()));
    ASSERT_TRUE(session.wait_for_row(4, "Hit any key to return to system"));
    EXPECT_EQ(session.row_text(1), "damaged");
    EXPECT_EQ(session.row_text(2), report);
    ASSERT_TRUE(session.press_until_end("x"));
    expect_clean_end(session);
}

TEST(DamagedPool, RedirectedWritesTheReportAndExitsWithStatusZero) {
    PtySession session(damaged_owner_program(program_without_terminal("")));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_TRUE(session.end().exited);
    EXPECT_EQ(session.end().exit_status, 0);
    EXPECT_EQ(session.output_bytes(), "damaged" + crlf + report + crlf);
    EXPECT_EQ(session.error_bytes(), "");
}

}  // namespace
}  // namespace zorble
