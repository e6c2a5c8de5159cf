// The program under conditions a terminal or a busy machine can bring about: a window size
// the terminal reports that no screen has, keys typed before the start or while stopped, a
// long stop in the middle of a key, a limit of open descriptors that leaves none to open.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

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
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_hello_screen(session);
}

// HeLLo and Enter typed while the shell still had the terminal: its settings turned the
// Enter into a line feed, which is Enter all the same.
TEST(HardConditions, EnterTypedBeforeTheStartEndsTheLine) {
    PtySession session(program_after("kill -STOP $$"));
    ASSERT_TRUE(session.wait_for_stop());
    session.send("HeLLo\r");
    ASSERT_TRUE(session.wait_until([&] { return session.keys_unread(); }));
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_for_end());
    expect_hello_screen(session);
}

// Enter typed while the program was stopped, when the terminal had its own settings back:
// they turned it into a line feed, which is Enter all the same after the continue.
TEST(HardConditions, EnterTypedWhileStoppedEndsTheLine) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_for_stop());
    session.send(keys::enter);
    ASSERT_TRUE(session.wait_until([&] { return session.keys_unread(); }));
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_for_end());
    expect_hello_screen(session);
}

// With the limit at 0 or 1 no descriptor can be opened (the terminal's own are open before):
// the keys are read all the same.
TEST(HardConditions, NoDescriptorToOpenStillReadsTheKeys) {
    for (const char* limit : {"ulimit -n 0", "ulimit -n 1"}) {
        SCOPED_TRACE(limit);
        PtySession session(program_after(limit));
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        expect_hello_screen(session);
    }
}

// Sends the ESC of a key alone and stops the program once it has read it, before its Esc
// wait runs out. False when the wait ran out first (the program answered the lone Esc).
bool stop_after_escape(PtySession& session) {
    if (!session.wait_ready()) return false;
    size_t before = session.received().size();
    long long read_before = session.bytes_read();
    session.send(keys::escape);
    // Looked at every 20 ms at most, well inside the Esc wait of 100 ms.
    session.wait_until([&] { return session.bytes_read() != read_before; }, 5s);
    session.send_signal(SIGSTOP);
    if (!session.wait_for_stop()) return false;
    // Output already on its way would be the answer to a lone Esc.
    return !static_cast<bool>(
        session.wait_until([&] { return session.received().size() > before; }, 50ms));
}

TEST(HardConditions, AStopOfOverASecondInTheMiddleOfAnArrowKeyLeavesItAnArrowKey) {
    SessionOptions options = program_on_terminal();
    options.environment = {"SSH_TTY=pts/9"};  // the longer Esc wait: a wider window to stop in
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    bool stopped_inside_the_key = false;
    for (int attempt = 0; attempt < 5 && !stopped_inside_the_key; ++attempt) {
        ASSERT_TRUE(session.type("abc"));
        stopped_inside_the_key = stop_after_escape(session);
        if (!stopped_inside_the_key) {
            session.send_signal(SIGCONT);
            ASSERT_TRUE(session.wait_ready());
            ASSERT_TRUE(session.press(keys::ctrl_u));
        }
    }
    ASSERT_TRUE(stopped_inside_the_key) << "the Esc wait always ran out before the stop";

    session.send(keys::left.substr(1));  // the rest of Left waits in the terminal
    // The length of the stop is what is tested: the program stays stopped for over a
    // second, far past its Esc wait, so this wait is on the clock and not on an event.
    auto stop_ends = std::chrono::steady_clock::now() + 1100ms;
    session.wait_until([&] { return std::chrono::steady_clock::now() >= stop_ends; }, 5s);
    EXPECT_TRUE(session.stopped());
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_ready());
    session.send("X");  // overwrites the c, where Left put the cursor
    EXPECT_TRUE(session.wait_for_row(1, entry_row("abX")));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "xBA")));
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
