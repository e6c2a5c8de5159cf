// The program under conditions a terminal or a busy machine can bring about: a window size
// the terminal reports that no screen has.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// The program started by a shell that runs these commands first.
SessionOptions program_after(const char* commands) {
    SessionOptions options = program_on_terminal();
    options.command = {"/bin/sh", "-c", std::string(commands) + "; exec \"$0\"", ZORBLE_BINARY};
    return options;
}

TEST(HardConditions, AHugeReportedWindowSizeDrawsTheModelAtTheTopLeft) {
    PtySession session(program_after("stty rows 65535 cols 65535"));
    ASSERT_TRUE(wait_for_entry(session)) << session.describe();
    ASSERT_TRUE(session.type("HeLLo")) << session.describe();
    ASSERT_TRUE(enter_and_wait_for_end(session)) << session.describe();
    expect_hello_screen(session);
}

}  // namespace
}  // namespace zorble
