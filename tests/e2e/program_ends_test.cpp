// The ways a typed session ends, and what each leaves on the terminal: the break with its
// key prompt, the signals that end or stop the program, and the terminal's settings after.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

const std::string key_prompt = "Hit any key to return to system";

// The program waiting for a key with "hel" typed.
::testing::AssertionResult start_with_hel(PtySession& session) {
    if (auto waiting = wait_for_entry(session); !waiting) return waiting;
    return session.type("hel");
}

void expect_break_screen(const PtySession& session) {
    EXPECT_TRUE(session.row_reads(1, entry_row("hel*Break*")));
    expect_colours(session, 1, 1, 61, 15, false);
    EXPECT_EQ(session.row_text(2), key_prompt);
    for (int row = 3; row <= 25; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
}

TEST(ProgramEnds, CtrlCShowsBreakAndEndsAfterOneKey) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(start_with_hel(session));
    session.send(keys::ctrl_c);
    ASSERT_TRUE(session.wait_for_row(2, key_prompt));
    EXPECT_FALSE(session.ended());
    // Keys pressed during the pause after the key prompt are discarded by design.
    ASSERT_TRUE(session.press_until_end("x"));
    expect_break_screen(session);
    EXPECT_EQ(session.cursor().row, 3);  // the report's line end: column 1 of an empty row
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(ProgramEnds, KeysTypedBeforeTheKeyPromptDoNotEndIt) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(start_with_hel(session));
    session.send(std::string(keys::ctrl_c) + "xyz");
    ASSERT_TRUE(session.wait_for_row(2, key_prompt));
    // The keys came with Ctrl+C; past the pause after the prompt (a timed wait) the program
    // waits for a key without a timeout, or has ended on one of them.
    ASSERT_TRUE(
        session.wait_until([&] { return session.ended() || session.waiting_without_timeout(); }));
    EXPECT_FALSE(session.ended()) << "a key typed ahead ended the key prompt";
    ASSERT_TRUE(session.press_until_end("k"));
    expect_break_screen(session);
    expect_clean_end(session);
}

TEST(ProgramEnds, SigintWhileWaitingForAKeyActsAsCtrlBreak) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(start_with_hel(session));
    // Only a SIGINT during the wait itself is a break: send it once the program sleeps there.
    ASSERT_TRUE(session.wait_until([&] { return session.ready_for_keys() && session.sleeping(); }));
    session.send_signal(SIGINT);
    ASSERT_TRUE(session.wait_for_row(2, key_prompt));
    ASSERT_TRUE(session.press_until_end("x"));
    expect_break_screen(session);
    expect_clean_end(session);
}

TEST(ProgramEnds, TerminatingSignalsRestoreTheTerminalAndEndByThatSignal) {
    for (int number : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(number));
        PtySession session(program_on_terminal());
        ASSERT_TRUE(start_with_hel(session));
        session.send_signal(number);
        ASSERT_TRUE(session.wait_for_end());
        EXPECT_FALSE(session.end().exited);
        EXPECT_EQ(session.end().signal, number);
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()))
            << "before: " << describe_settings(session.settings_before())
            << "\nafter:  " << describe_settings(session.settings_after());
        EXPECT_TRUE(session.cursor().visible);
        EXPECT_EQ(session.row_text(1), entry_row("hel"));  // the cells keep what was drawn
    }
}

// The output is lost and the run ends as usual; after the terminal is given back, one
// line on standard error (the terminal) says so, and the status is 1.
TEST(ProgramEnds, OutputPastTheFileSizeLimitIsLostAndTheEndSaysSo) {
    const std::pair<const char*, const char*> outputs[] = {
        {"ulimit -f 0; exec \"$0\"", "zorble: write error: File too large"},
        {"exec \"$0\" >/dev/full", "zorble: write error: No space left on device"},
    };
    for (const auto& [command, message] : outputs) {
        SessionOptions options = program_on_terminal();
        options.command = {"/bin/sh", "-c", command, ZORBLE_BINARY};
        options.output = OutputTo::file;
        PtySession session(options);
        ASSERT_TRUE(session.wait_ready());
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        EXPECT_EQ(session.row_text(1), "HeLLo");
        EXPECT_EQ(session.row_text(2), message);
        EXPECT_EQ(session.row_text(3), "");
        EXPECT_EQ(session.output_bytes(), "");
        expect_clean_end(session, 1);
    }
}

TEST(ProgramEnds, StopGivesTheTerminalBackAndContinuingTakesItAgain) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(start_with_hel(session));
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_for_stop());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()))
        << "before:  " << describe_settings(session.settings_before())
        << "\nstopped: " << describe_settings(session.settings_now());
    EXPECT_TRUE(session.cursor().visible);
    // On a fresh line, where the shell reports the stop.
    EXPECT_EQ(session.cursor().row, 2);
    EXPECT_EQ(session.cursor().column, 1);

    session.send_signal(SIGCONT);
    // Raw mode comes back first; the redraw puts the cursor back after the entry.
    ASSERT_TRUE(session.wait_until([&] {
        return session.ready_for_keys() && session.cursor().row == 1 &&
               session.cursor().column == 55;
    }));
    EXPECT_EQ(session.row_text(1), entry_row("hel"));
    ASSERT_TRUE(session.type("Lo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(1), entry_row("helLo"));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OlLEH")));
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
