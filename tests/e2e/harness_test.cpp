// The session harness proven on small shell fixtures, before any test of the program
// relies on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "e2e/pty_session.h"

namespace zorble {
namespace {

// Gives options that run the script through the shell. The tests change the remaining fields
// before they start a session with them.
SessionOptions shell(const std::string& script) {
    SessionOptions options;
    options.command = {"/bin/sh", "-c", script};
    return options;
}

TEST(Harness, ShowsGlyphsColoursBlinkAndCursor) {
    // SGR 97 is bright white, PC colour 15, and 31 is red, which is 4 on the PC. The last sequence
    // moves the cursor to row 3, column 10 without writing there.
    PtySession session(shell("printf '\\033[0;97;40mAB\\033[0;31;40;5mC\\033[3;10H'"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_TRUE(session.end().exited);
    EXPECT_EQ(session.end().exit_status, 0);
    EXPECT_EQ(session.row_text(1), "ABC");
    ScreenCell white = session.cell(1, 1);
    EXPECT_EQ(white.foreground, 15);
    EXPECT_EQ(white.background, 0);
    EXPECT_FALSE(white.blink);
    ScreenCell red = session.cell(1, 3);
    EXPECT_EQ(red.foreground, 4);
    EXPECT_EQ(red.background, 0);
    EXPECT_TRUE(red.blink);
    // A cell never written reads as a blank in the default colour, which is kept apart from the
    // sixteen PC colours.
    EXPECT_EQ(session.cell(1, 4).glyph, " ");
    EXPECT_EQ(session.cell(1, 4).foreground, default_colour);
    EXPECT_EQ(session.cursor().row, 3);
    EXPECT_EQ(session.cursor().column, 10);
}

TEST(Harness, TakesWhatAnotherProgramWritesAfterTheEnd) {
    PtySession session(shell("printf 'abc'"));
    ASSERT_TRUE(session.wait_for_end());
    // The text goes on at the cursor the program left, right after abc. Row text drops trailing
    // blanks, so only the cursor in column 3 shows that the blank after the dollar sign arrived.
    session.write_to_screen("d\r\n$ ");
    EXPECT_EQ(session.row_text(1), "abcd");
    EXPECT_EQ(session.row_text(2), "$");
    EXPECT_EQ(session.cursor().column, 3);
}

TEST(Harness, ReadsAnsiColoursBackAsPcColours) {
    struct Case {
        const char* sgr;
        int pc_colour;
    };
    // ANSI and PC numbering swap red and blue: ANSI 1 is red and 4 blue, while on the PC 1 is blue
    // and 4 red. The bright colours, 90 to 97, are the same eight plus 8.
    const Case cases[] = {{.sgr = "30", .pc_colour = 0},  {.sgr = "34", .pc_colour = 1},
                          {.sgr = "32", .pc_colour = 2},  {.sgr = "36", .pc_colour = 3},
                          {.sgr = "31", .pc_colour = 4},  {.sgr = "35", .pc_colour = 5},
                          {.sgr = "33", .pc_colour = 6},  {.sgr = "37", .pc_colour = 7},
                          {.sgr = "90", .pc_colour = 8},  {.sgr = "94", .pc_colour = 9},
                          {.sgr = "92", .pc_colour = 10}, {.sgr = "96", .pc_colour = 11},
                          {.sgr = "91", .pc_colour = 12}, {.sgr = "95", .pc_colour = 13},
                          {.sgr = "93", .pc_colour = 14}, {.sgr = "97", .pc_colour = 15}};
    std::string script = "printf '";
    // Adding 1 to the pointer skips the first digit, so the background repeats the last digit of
    // the foreground: both 34 and 94 get 44. Backgrounds have no bright form here, hence the mask
    // with 7 below; 94 reads back as foreground 9 on background 1.
    for (const auto& c : cases)
        script += std::string("\\033[0;") + c.sgr + ";4" + (c.sgr + 1) + "mX";
    PtySession session(shell(script + "'"));
    ASSERT_TRUE(session.wait_for_end());
    for (int i = 0; i < 16; ++i) {
        ScreenCell cell = session.cell(1, i + 1);
        EXPECT_EQ(cell.foreground, cases[i].pc_colour) << "SGR " << cases[i].sgr;
        EXPECT_EQ(cell.background, cases[i].pc_colour & 7) << "SGR " << cases[i].sgr;
    }
}

TEST(Harness, ReportsTheExitStatusAndTheEndingSignal) {
    PtySession exits(shell("exit 3"));
    ASSERT_TRUE(exits.wait_for_end());
    EXPECT_TRUE(exits.end().exited);
    EXPECT_EQ(exits.end().exit_status, 3);

    // The shell sends the signal to itself, so the process ends by SIGTERM and has no exit status
    // of its own.
    PtySession killed(shell("kill -TERM $$"));
    ASSERT_TRUE(killed.wait_for_end());
    EXPECT_FALSE(killed.end().exited);
    EXPECT_EQ(killed.end().signal, SIGTERM);
}

TEST(Harness, GivesTheTerminalSizeTermAndLocale) {
    // The form with the bare minus prints none only when LC_ALL is unset. Had it been passed on,
    // even empty, the row would read differently.
    SessionOptions options =
        shell("stty size; printf '%s %s %s' \"$TERM\" \"$LANG\" \"${LC_ALL-none}\"");
    options.rows = 30;
    options.columns = 100;
    options.term = "vt100";
    // The variable is needed only while the session starts and is removed right after, so that it
    // does not reach the later tests.
    setenv("LC_ALL", "C", 1);  // the runner's own locale must not reach the command
    PtySession session(options);
    unsetenv("LC_ALL");
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), "30 100");
    EXPECT_EQ(session.row_text(2), "vt100 C.UTF-8 none");
}

TEST(Harness, FeedsTheTerminalRepliesBackToTheProgram) {
    // The program moves to row 4, column 7 and asks for the cursor position. The reply is ESC [ 4
    // ; 7 R, six bytes, shown in hexadecimal because printing them raw would make the terminal act
    // on them. Raw mode lets head read the reply without a line end and keeps it from being
    // echoed.
    PtySession session(
        shell("stty raw -echo; printf '\\033[4;7H\\033[6n'; reply=$(head -c 6 | od -An -tx1);"
              " stty sane; printf '\\033[1;1H%s' \"$reply\""));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), " 1b 5b 34 3b 37 52");
}

TEST(Harness, AnswersAScriptedQuestionThatComesSplitAcrossReads) {
    // The pause in the fixture puts the two halves of the question into two reads.
    SessionOptions options = shell(
        "stty raw -echo; printf 'x\\033]12;'; sleep 0.3; printf '?\\033\\\\';"
        " reply=$(head -c 2); stty sane; printf '\\033[1;1H%s' \"$reply\"");
    // The question is matched as a whole although its bytes arrive in two parts. The answer is
    // then printed from column 1, over the x.
    options.answers = {{"\x1b]12;?\x1b\\", "ok"}};
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), "ok");
}

TEST(Harness, SendsLateRepliesInTheirOrderAndTellsWhenTheProgramHasReadThem) {
    SessionOptions options = shell(
        "stty raw -echo; printf '\\033[?u'; reply=$(head -c 7); stty sane;"
        " printf '\\033[1;1H%s' \"$reply\"; exec sleep 30");
    // The delays count from the question and not from the reply listed before, so ab comes at
    // once, cde after 100 ms and fg after 200 ms, whatever their order in the list. The closing
    // sleep in the script keeps the program alive while the session is asked whether its input was
    // taken.
    options.late_answers = {{.question = "\x1b[?u",
                             .replies = {{.after = 200ms, .bytes = "fg"},
                                         {.after = 0ms, .bytes = "ab"},
                                         {.after = 100ms, .bytes = "cde"}}}};
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_row(1, "abcdefg"));
    EXPECT_FALSE(session.replies_due());
    EXPECT_TRUE(session.input_taken());
}

// A question left unanswered reaches neither libvterm's screen nor its answers; the one
// after it is answered as before.
TEST(Harness, LeavesTheUnansweredQuestionsOutOfTheTerminal) {
    SessionOptions options = shell(
        "stty raw -echo; printf 'a\\033[6nb\\033[5n'; reply=$(head -c 4 | od -An -tx1);"
        " stty sane; printf '\\033[2;1H%s' \"$reply\"");
    // Only the cursor position question is held back. The status question after it gets ESC [ 0 n,
    // the four bytes that head waits for; an answer to the first question would have come ahead of
    // them.
    options.unanswered = {"\x1b[6n"};
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), "ab");
    EXPECT_EQ(session.row_text(2), " 1b 5b 30 6e");
}

TEST(Harness, SendsKeysAndTellsRawModeAndTheSettingsLeftBehind) {
    PtySession session(shell("stty raw -echo; printf go; head -c 3; printf '!'"));
    // Keys sent before raw mode is on would be echoed and held back until a line end, so the test
    // waits first. Each letter then shows once, written by head and not by the terminal.
    ASSERT_TRUE(session.wait_until([&] { return session.ready_for_keys(); }));
    ASSERT_TRUE(session.wait_for_row(1, "go"));
    session.send("abc");
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), "goabc!");
    // The script never restores the terminal, so the settings after the end must still have line
    // input and echo switched off.
    EXPECT_FALSE(same_settings(session.settings_before(), session.settings_after()));
    EXPECT_EQ(session.settings_after().c_lflag & (ICANON | ECHO), 0u);
}

TEST(Harness, SettingsAreUnchangedByACommandThatLeavesThemAlone) {
    PtySession session(shell("true"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()))
        << describe_settings(session.settings_before()) << "\n"
        << describe_settings(session.settings_after());
    // Line input on at the start shows that the earlier settings were taken from an ordinary
    // terminal, not from one already in raw mode.
    EXPECT_NE(session.settings_before().c_lflag & ICANON, 0u);
}

TEST(Harness, TypesOneKeyAtATimeAfterEachEcho) {
    // The loop reads one byte at a time and echoes it, until q makes it restore the saved
    // settings.
    PtySession session(
        shell("saved=$(stty -g); stty raw -echo; while c=$(dd bs=1 count=1 2>/dev/null);"
              " [ \"$c\" != q ]; do printf '%s' \"$c\"; done; stty \"$saved\""));
    ASSERT_TRUE(session.type("hello"));
    EXPECT_EQ(session.row_text(1), "hello");
    // The q is sent and not typed, because typing waits for an echo and the script gives none for
    // it.
    session.send("q");
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()));
}

TEST(Harness, CookedTerminalEchoesAndEndsInputAtCtrlD) {
    // Row 1 is the terminal's own echo and row 2 the copy written by cat. The terminal turns the
    // CR into a line feed, which completes the line, and Ctrl+D on the empty line after it ends
    // the input.
    PtySession session(shell("cat"));
    session.send("hello\r");
    ASSERT_TRUE(session.wait_for_row(2, "hello"));
    EXPECT_EQ(session.row_text(1), "hello");
    session.send("\x04");
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.end().exit_status, 0);
}

TEST(Harness, RedirectsBothStreamsByteForByte) {
    // The length keeps the zero byte and what follows it. CR, LF, zero and 255 are bytes that a
    // terminal or a C string could change or cut short.
    const std::string bytes("a\r\nb\0c\xff", 7);
    SessionOptions options = shell("cat");
    options.input = InputFrom::pipe;
    options.input_bytes = bytes;
    options.output = OutputTo::file;
    PtySession piped(options);
    ASSERT_TRUE(piped.wait_for_end());
    EXPECT_EQ(piped.output_bytes(), bytes);
    EXPECT_EQ(piped.row_text(1), "");

    options.input = InputFrom::file;
    PtySession from_file(options);
    ASSERT_TRUE(from_file.wait_for_end());
    EXPECT_EQ(from_file.output_bytes(), bytes);

    // The input bytes are still set from before, so the empty output shows that a given path takes
    // their place.
    options.input_path = "/dev/null";
    PtySession from_null(options);
    ASSERT_TRUE(from_null.wait_for_end());
    EXPECT_EQ(from_null.output_bytes(), "");
}

TEST(Harness, KeepsTheTerminalAsControllingTerminalWhenBothStreamsAreRedirected) {
    // Opening /dev/tty reaches the controlling terminal whatever the standard streams are, so X
    // shows on the screen while Y goes to the file.
    SessionOptions options = shell("printf X > /dev/tty; printf Y");
    options.input = InputFrom::pipe;
    options.output = OutputTo::file;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.end().exit_status, 0);
    EXPECT_EQ(session.row_text(1), "X");
    EXPECT_EQ(session.output_bytes(), "Y");
}

TEST(Harness, RunsWithoutAnyTerminal) {
    SessionOptions options =
        shell("if true 2>/dev/null >/dev/tty; then echo tty; else echo none; fi; tty");
    options.with_terminal = false;
    options.input = InputFrom::pipe;
    options.output = OutputTo::file;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.output_bytes(), "none\nnot a tty\n");
    EXPECT_EQ(session.end().exit_status, 1);
}

TEST(Harness, FeedsAnOpenInputPipeAndTellsWhenTheProgramWaitsForMore) {
    SessionOptions options = shell("exec cat");
    options.input = InputFrom::pipe;
    options.keep_input_open = true;
    options.output = OutputTo::file;
    PtySession session(options);
    session.send_input("abc");
    ASSERT_TRUE(session.wait_until([&] { return session.output_bytes() == "abc"; }));
    EXPECT_TRUE(
        session.wait_until([&] { return session.input_pipe_drained() && session.sleeping(); }));
    session.send_input("def");
    // Only closing the pipe gives cat the end of its input; until then it would wait for more.
    session.close_input();
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.output_bytes(), "abcdef");
}

TEST(Harness, RunsTheCommandAsAForegroundJobThatCanBeStoppedAndContinued) {
    // With exec, cat takes the place of the shell, so the signals reach the program that reads the
    // keys.
    PtySession session(shell("exec cat"));
    ASSERT_TRUE(session.wait_until([&] { return session.sleeping(); }));
    // The system does not let SIGTSTP stop a process in an orphaned process group, so the stop
    // also shows that the command runs as a proper job.
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_for_stop());
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([&] { return !session.stopped(); }));
    session.send("up\r");
    ASSERT_TRUE(session.wait_for_row(2, "up"));
    session.send_signal(SIGTERM);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.end().signal, SIGTERM);
}

TEST(Harness, CountsBellsAndTracksCursorVisibilityAndShape) {
    // The sequences after the bells hide the cursor and choose the steady underline shape; shape 3
    // would be the blinking one.
    PtySession session(shell("printf 'a\\007b\\007\\033[?25l\\033[4 q'"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(1), "ab");
    EXPECT_EQ(session.bells(), 2);
    CursorState cursor = session.cursor();
    EXPECT_FALSE(cursor.visible);
    EXPECT_EQ(cursor.shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_FALSE(cursor.blinking);
}

// A program asleep in a wait that ends by itself (the replies' wait at start, the rest of
// an Esc sequence) is not yet waiting for keys; one asleep in a read is.
TEST(Harness, IsReadyForKeysOnlyInAWaitWithoutTimeout) {
    // This program is in raw mode and asleep, yet its sleep ends by itself, so those two signs
    // alone must not count as ready for keys.
    PtySession timed(shell("stty raw -echo; exec sleep 30"));
    ASSERT_TRUE(timed.wait_until([&] { return timed.raw_mode() && timed.sleeping(); }));
    EXPECT_FALSE(timed.ready_for_keys());
    EXPECT_FALSE(timed.waiting_without_timeout());

    PtySession reading(shell("stty raw -echo; exec cat"));
    EXPECT_TRUE(reading.wait_ready());
}

TEST(Harness, PressesAKeyRepeatedlyUntilTheProcessEnds) {
    // Head takes a single byte and the script then ends by itself, so one press that gets through
    // is enough.
    PtySession session(shell("stty raw -echo; head -c 1 >/dev/null; stty sane"));
    ASSERT_TRUE(session.press_until_end("k"));
    EXPECT_EQ(session.end().exit_status, 0);
}

TEST(Harness, LosesNoOutputWrittenJustBeforeTheEnd) {
    PtySession session(
        shell("i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done; printf end"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(24), "line 1999");
    EXPECT_EQ(session.row_text(25), "end");
}

}  // namespace
}  // namespace zorble
