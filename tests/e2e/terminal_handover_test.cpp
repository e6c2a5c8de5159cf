// What the program asks of the terminal at start and gives back at every end: the cursor's
// shape and colour, kitty's keyboard protocol, the fresh line, the bells still pending, and
// nothing of the cursor when neither stream is the terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

const std::pair<std::string, std::string> kitty_answer{"\x1b[?u", "\x1b[?0u"};

// A terminal that speaks kitty's keyboard protocol gets the disambiguate flag pushed while
// the program runs and popped at the end, whichever way it comes; others get neither.
TEST(TerminalHandover, KittysKeysArePushedWhereAnsweredAndPoppedAtEveryEnd) {
    struct Case {
        bool kitty;
        int signal;  // 0: the orderly end
    };
    for (const Case c : {Case{.kitty = true, .signal = 0}, Case{.kitty = true, .signal = SIGTERM},
                         Case{.kitty = false, .signal = 0}}) {
        SCOPED_TRACE(std::string(c.kitty ? "kitty" : "no answer") + " " +
                     (c.signal ? strsignal(c.signal) : "orderly"));
        SessionOptions options = program_on_terminal();
        if (c.kitty) options.answers = {kitty_answer};
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        EXPECT_EQ(times_in(session.received(), "\x1b[>1u"), c.kitty ? 1 : 0);
        // Esc as kitty sends it erases the line, and the key right after it is its own.
        ASSERT_TRUE(session.type("abc"));
        session.send("\x1b[27ux");
        ASSERT_TRUE(session.wait_until([&] { return session.row_text(1) == entry_row("x"); }));
        if (c.signal != 0) {
            session.send_signal(c.signal);
            ASSERT_TRUE(session.wait_for_end());
        } else {
            ASSERT_TRUE(enter_and_wait_for_end(session));
            expect_clean_end(session);
        }
        EXPECT_EQ(times_in(session.received(), "\x1b[<u"), c.kitty ? 1 : 0);
    }
}

// The signal ends give back what the orderly end does: the shape the terminal had, its
// cursor colour, and the fresh line below what the program drew.
TEST(TerminalHandover, SignalEndsGiveTheShapeColourAndFreshLineBack) {
    for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        PtySession session(program_after_output("\x1b[6 q"));  // a steady bar before
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("hel"));
        EXPECT_TRUE(session.received().find("\x1b]12;#fefefe\x1b\\") != std::string::npos);
        session.send_signal(number);
        ASSERT_TRUE(session.wait_for_end());
        EXPECT_EQ(session.end().signal, number);
        EXPECT_EQ(session.row_text(1), entry_row("hel"));
        EXPECT_EQ(session.cursor().row, 2) << session.describe();
        EXPECT_EQ(session.cursor().column, 1);
        EXPECT_TRUE(session.cursor().visible);
        EXPECT_EQ(session.cursor().shape, VTERM_PROP_CURSORSHAPE_BAR_LEFT);
        EXPECT_FALSE(session.cursor().blinking);
        std::string after_colour = session.received().substr(session.received().rfind("\x1b]12;"));
        EXPECT_NE(after_colour.find("\x1b]112\x1b\\"), std::string::npos) << "colour given back";
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()));
    }
}

// The cursor colour the terminal told at start is given back at every end, followed by
// OSC 112 where the terminal takes it; a terminal that ignores OSC 112 and told no colour
// never has its colour changed.
TEST(TerminalHandover, TheToldCursorColourIsGivenBackAtEveryEnd) {
    struct Case {
        const char* term;
        const char* answer;      // to OSC 12 ?; "": none
        int signal;              // 0: the orderly end
        const char* given_back;  // after the last colour set; "": no colour set at all
        bool reset;              // OSC 112 at the end
    };
    const Case cases[] = {
        {.term = "xterm-256color",
         .answer = "\x1b]12;rgb:cccc/cccc/cccc\x1b\\",
         .signal = 0,
         .given_back = "\x1b]12;rgb:cccc/cccc/cccc\x1b\\\x1b]112\x1b\\",
         .reset = true},
        {.term = "xterm-256color",
         .answer = "\x1b]12;rgb:cccc/cccc/cccc\x1b\\",
         .signal = SIGTERM,
         .given_back = "\x1b]12;rgb:cccc/cccc/cccc\x1b\\\x1b]112\x1b\\",
         .reset = true},
        {.term = "xterm-256color",
         .answer = "",
         .signal = SIGHUP,
         .given_back = "\x1b]112\x1b\\",
         .reset = true},
        {.term = "st-256color",
         .answer = "\x1b]12;rgb:cccc/cccc/cccc\a",
         .signal = 0,
         .given_back = "\x1b]12;rgb:cccc/cccc/cccc\x1b\\",
         .reset = false},
        {.term = "st-256color",
         .answer = "\x1b]12;rgb:cccc/cccc/cccc\a",
         .signal = SIGQUIT,
         .given_back = "\x1b]12;rgb:cccc/cccc/cccc\x1b\\",
         .reset = false},
        {.term = "st-256color", .answer = "", .signal = 0, .given_back = "", .reset = false},
        {.term = "rxvt-unicode-256color",
         .answer = "",
         .signal = SIGTERM,
         .given_back = "",
         .reset = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (*c.answer ? " answering " : " silent ") +
                     (c.signal ? strsignal(c.signal) : "orderly"));
        SessionOptions options = program_on_terminal();
        options.term = c.term;
        if (*c.answer) options.answers = {{"\x1b]12;?\x1b\\", c.answer}};
        options.cursor_in_cell = std::string_view(c.term).starts_with("rxvt");
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("hel"));
        if (c.signal != 0) {
            session.send_signal(c.signal);
            ASSERT_TRUE(session.wait_for_end());
        } else {
            ASSERT_TRUE(enter_and_wait_for_end(session));
        }
        const std::string& bytes = session.received();
        std::size_t last_set = bytes.rfind("\x1b]12;#");
        if (*c.given_back == '\0') {
            EXPECT_EQ(last_set, std::string::npos) << printable(bytes);
        } else {
            ASSERT_NE(last_set, std::string::npos) << printable(bytes);
            EXPECT_NE(bytes.find(c.given_back, last_set), std::string::npos) << printable(bytes);
        }
        EXPECT_EQ(bytes.find("\x1b]112") != std::string::npos, c.reset) << printable(bytes);
    }
}

// With standard input redirected, refusals between the last flush and the end ring too.
TEST(TerminalHandover, BellsPendingAtTheEndReachTheTerminal) {
    PtySession session(program_reading("ab\xfe"));
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_GE(session.bells(), 1) << session.describe();
    EXPECT_EQ(session.row_text(1), entry_row("ab"));
    EXPECT_EQ(session.cursor().row, 3);  // the report's line end: column 1 of an empty row
    EXPECT_EQ(session.cursor().column, 1);
}

// Both streams redirected while the controlling terminal is there: the line is read
// unseen, and the cursor is neither shown nor shaped, even while the input keeps it waiting.
TEST(TerminalHandover, BothStreamsRedirectedShowNoCursorOnTheTerminal) {
    SessionOptions options = program_on_terminal();
    options.input = InputFrom::pipe;
    options.keep_input_open = true;
    options.output = OutputTo::file;
    PtySession session(options);
    ASSERT_TRUE(session.wait_until_idle());
    EXPECT_EQ(session.row_text(1), "");
    ASSERT_TRUE(session.wait_until(
        [&] { return session.received().find("\x1b[?25l") != std::string::npos; }));
    session.send_input("hi\r");
    session.close_input();
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.end().exit_status, 0);
    const std::string& bytes = session.received();
    EXPECT_EQ(bytes.find(" q"), std::string::npos) << printable(bytes);
    EXPECT_EQ(bytes.find("\x1b]12"), std::string::npos) << printable(bytes);
    EXPECT_EQ(times_in(bytes, "\x1b[?25h"), 1) << "only at the end: " << printable(bytes);
    EXPECT_EQ(session.cursor().column, 1) << "a fresh line";
}

// rxvt-unicode's own cursor is its black foreground, on the black cells: the PC's cursor is
// drawn in its cell, underlined while overwriting and reversed while inserting, and goes
// with the cursor, leaving no mark behind at the end.
TEST(TerminalHandover, ACursorThatWouldNotShowIsDrawnInItsCell) {
    SessionOptions options = program_on_terminal();
    options.term = "rxvt-unicode-256color";
    options.cursor_in_cell = true;
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    EXPECT_TRUE(session.cell(1, 52).underline);
    ASSERT_TRUE(session.type("ab"));
    EXPECT_FALSE(session.cell(1, 52).underline);
    EXPECT_TRUE(session.cell(1, 54).underline);
    ASSERT_TRUE(session.press(keys::insert));
    EXPECT_TRUE(session.cell(1, 54).reverse);
    EXPECT_FALSE(session.cell(1, 54).underline);
    ASSERT_TRUE(enter_and_wait_for_end(session));
    for (int column = 1; column <= 80; ++column) {
        EXPECT_FALSE(session.cell(1, column).underline || session.cell(1, column).reverse)
            << column;
    }
    EXPECT_EQ(session.received().find("\x1b]12;#"), std::string::npos);
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
