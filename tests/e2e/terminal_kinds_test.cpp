// The program on terminals of other kinds and sizes: resized while the line editor waits,
// the Linux console, terminals without background-colour erase, a locale without UTF-8,
// 40 columns, 43 and 50 rows, a terminal larger than the screen, and a start with the
// terminal's cursor on its last row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// The glyphs of columns first..last of a row, trailing blanks dropped.
std::string text_of(const PtySession& session, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += session.cell(row, column).glyph;
    return without_trailing_blanks(text);
}

// Every cell of rows 1..rows and columns 1..columns has a black background and, where
// erasing would show the terminal's own background instead, was painted.
void expect_painted_black(const PtySession& session, int rows, int columns, bool painted) {
    int wrong = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            ScreenCell cell = session.cell(row, column);
            if ((cell.background != 0 || (painted && !cell.painted)) && wrong++ < 5) {
                ADD_FAILURE() << "row " << row << ", column " << column << ": background "
                              << cell.background << (cell.painted ? "" : ", erased");
            }
        }
    }
}

bool waiting_at(const PtySession& session, int row, int column) {
    return session.ready_for_keys() && session.cursor().row == row &&
           session.cursor().column == column;
}

// The two things of the harness these tests add: a resize that reaches the foreground job,
// and cells that tell a written blank from an erased one.
TEST(TerminalKindsHarness, ResizeSignalsTheJobAndCellsTellWrittenBlanksFromErasedOnes) {
    SessionOptions options;
    options.command = {"/bin/sh", "-c",
                       "trap 'stty size; kill $!; exit 0' WINCH; printf 'A \\033[K\\n';"
                       " sleep 10 & wait"};
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_row(1, "A"));
    session.resize(30, 100);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.row_text(2), "30 100");
    EXPECT_EQ(session.rows(), 30);
    EXPECT_EQ(session.columns(), 100);
    EXPECT_TRUE(session.cell(1, 1).painted);
    EXPECT_TRUE(session.cell(1, 2).painted);
    EXPECT_FALSE(session.cell(1, 3).painted);
    EXPECT_FALSE(session.cell(30, 100).painted);
}

// A terminal may reflow or drop what it shows when its window changes size: the cells are
// wiped in the terminal's own default colours, so that only a redraw brings the screen
// back. The cursor and the pen stay as the program left them. The program's answer to the
// resize is taken in only later, while the test waits.
void resize_and_wipe(PtySession& session, int rows, int columns) {
    session.resize(rows, columns);
    session.write_to_screen("\x1b\x37\x1b[0m\x1b[2J\x1b\x38");
}

// A run of refused entries "a,0", "a,1", ..., each answered with "Redo from start", then
// HeLLo and its word, as lines of paper that the text view shows the last of.
struct RefusalRun {
    int refused = 0;
    int height = 25;  // the screen's rows; the text view is all but the last

    int view_rows() const { return height - 1; }
    int last_line() const { return 3 * refused + 8; }  // the word's line

    std::string entry(int attempt) const {
        return attempt < refused ? "a," + std::to_string(attempt) : "HeLLo";
    }

    std::string line(int number) const {
        int attempt = (number - 1) / 3;
        if (attempt < refused) {
            int step = (number - 1) % 3;
            return step == 0 ? entry_row(entry(attempt)) : step == 1 ? "" : "Redo from start";
        }
        if (number == 3 * refused + 1) return entry_row("HeLLo");
        if (number == last_line()) return word_row(38, "OllEh");
        return "";
    }

    // The row of the view that shows a line when the cursor is on the line `at`.
    int row_of(int number, int at) const { return number - std::max(0, at - view_rows()); }
};

// Types the refused entries, checking before each entry that the prompt stands where the
// view puts it: on the next row while the view has room, on its last row once it is full.
// Ends with the program waiting for the last entry.
::testing::AssertionResult refuse_lines(PtySession& session, const RefusalRun& run) {
    for (int attempt = 0; attempt <= run.refused; ++attempt) {
        int prompt_line = 3 * attempt + 1;
        int row = run.row_of(prompt_line, prompt_line);
        int top_line = prompt_line - row + 1;
        bool waiting = static_cast<bool>(wait_for_entry(session, row));
        bool top_row_right = top_line == prompt_line || session.row_text(1) == run.line(top_line);
        if (!waiting || !top_row_right || session.row_text(run.height) != "") {
            return session.failure("prompt " + std::to_string(attempt) + " expected on row " +
                                   std::to_string(row) + " below line " + std::to_string(top_line));
        }
        if (attempt == run.refused) return ::testing::AssertionSuccess();
        if (auto typed = session.type(run.entry(attempt)); !typed) return typed;
        session.send(keys::enter);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult type_hello_and_end(PtySession& session) {
    if (auto typed = session.type("HeLLo"); !typed) return typed;
    return enter_and_wait_for_end(session);
}

// The screen after the run's end on a terminal of terminal_rows rows. The fresh line at the
// end scrolls a terminal whose last row holds the word.
void expect_refusal_run_screen(const PtySession& session, const RefusalRun& run,
                               int terminal_rows = 25) {
    int at = run.last_line();
    int word_row = run.row_of(at, at);
    int scrolled = word_row == terminal_rows ? 1 : 0;
    for (int row = 1; row + scrolled <= run.view_rows(); ++row) {
        int number = row + scrolled + at - word_row;
        if (session.row_text(row) != run.line(number)) {
            ADD_FAILURE() << "row " << row << " expected: " << run.line(number) << "\n"
                          << session.describe();
            break;
        }
    }
    if (terminal_rows >= run.height) {
        EXPECT_EQ(session.row_text(run.height), "") << "the key line";
    }
    expect_colours(session, word_row - scrolled, 38, 42, 4, true);
    EXPECT_EQ(session.cursor().row, word_row - scrolled + 1);
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(TerminalKinds, ResizeWhileTheEntryWaitsRedrawsTheScreen) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("abc"));
    resize_and_wipe(session, 30, 100);
    ASSERT_TRUE(session.wait_until(
        [&] { return waiting_at(session, 1, 55) && session.row_text(1) == entry_row("abc"); }));
    expect_colours(session, 1, 1, 54, 15, false);
    expect_painted_black(session, 25, 80, false);
    for (int row = 2; row <= 30; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    // Beyond the screen too, as the clear at the start left it.
    expect_painted_black(session, 30, 100, false);

    ASSERT_TRUE(session.type("de"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(1), entry_row("abcde"));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "EDCBA")));
    expect_colours(session, 8, 38, 42, 4, true);
    EXPECT_EQ(session.cursor().row, 9);
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(TerminalKinds, ResizeToFewerRowsAndBackRedrawsEachTime) {
    PtySession session(program_on_terminal());
    const RefusalRun run{.refused = 8,
                         .height = 25};  // the last entry on row 24, the view's last row
    ASSERT_TRUE(refuse_lines(session, run));
    ASSERT_TRUE(session.type("HeL"));
    // Rows 1 to 23 show lines 2 to 24 of the run, row 24 the entry.
    auto expect_rows_above_the_entry = [&] {
        for (int row = 1; row <= 23; ++row)
            EXPECT_EQ(session.row_text(row), run.line(row + 1)) << row;
    };

    resize_and_wipe(session, 24, 80);
    ASSERT_TRUE(session.wait_until(
        [&] { return waiting_at(session, 24, 55) && session.row_text(24) == entry_row("HeL"); }));
    expect_rows_above_the_entry();
    expect_painted_black(session, 24, 80, false);

    ASSERT_TRUE(session.type("Lo"));
    resize_and_wipe(session, 25, 80);
    ASSERT_TRUE(session.wait_until(
        [&] { return waiting_at(session, 24, 57) && session.row_text(24) == entry_row("HeLLo"); }));
    expect_rows_above_the_entry();
    EXPECT_EQ(session.row_text(25), "");
    expect_painted_black(session, 25, 80, false);

    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_refusal_run_screen(session, run);
}

TEST(TerminalKinds, EntryFinishedOn24RowsScrollsTheWholeViewThere) {
    PtySession session(program_on_terminal());
    const RefusalRun run{.refused = 8, .height = 25};
    ASSERT_TRUE(refuse_lines(session, run));
    resize_and_wipe(session, 24, 80);
    ASSERT_TRUE(session.wait_until(
        [&] { return waiting_at(session, 24, 52) && session.row_text(24) == entry_row(""); }));
    ASSERT_TRUE(type_hello_and_end(session));
    // The view is rows 1 to 24 of the screen: all of it is shown, the key line is not; then
    // the fresh line scrolls it up by one.
    expect_refusal_run_screen(session, run, 24);
    expect_painted_black(session, 23, 80, false);
}

// The last of the Linux console's cursor shape sequences in the bytes.
std::string last_linux_shape(const std::string& bytes) {
    std::string last = "none";
    std::size_t last_at = 0;
    for (const char* shape : {"\x1b[?0c", "\x1b[?2c", "\x1b[?4c"}) {
        std::size_t at = bytes.rfind(shape);
        if (at != std::string::npos && (last == "none" || at > last_at)) {
            last = printable(shape);
            last_at = at;
        }
    }
    return last;
}

TEST(TerminalKinds, LinuxConsoleGetsItsOwnCursorShapes) {
    SessionOptions options = program_on_terminal();
    options.term = "linux";
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    EXPECT_EQ(last_linux_shape(session.received()), "\\e[?2c");  // overwrite
    ASSERT_TRUE(session.type("HeLo"));
    ASSERT_TRUE(session.press(keys::left));
    ASSERT_TRUE(session.press(keys::insert));
    EXPECT_EQ(last_linux_shape(session.received()), "\\e[?4c");  // insert
    ASSERT_TRUE(session.press("L"));
    ASSERT_TRUE(session.press(keys::left));  // insert mode off
    EXPECT_EQ(last_linux_shape(session.received()), "\\e[?2c");
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(last_linux_shape(session.received()), "\\e[?0c");  // the console's default

    std::smatch other_shape;
    EXPECT_FALSE(std::regex_search(session.received(), other_shape, std::regex("\x1b\\[[0-9]* q")))
        << "sent " << printable(other_shape.str());
    expect_hello_screen(session);
}

TEST(TerminalKinds, TerminalsWithoutBackgroundColourEraseGetTheirBlanksPainted) {
    for (const char* term : {"xterm-kitty", "screen"}) {
        SCOPED_TRACE(term);
        SessionOptions options = program_on_terminal();
        options.term = term;
        PtySession session(options);
        const RefusalRun run{.refused = 8, .height = 25};  // enough to scroll the view
        ASSERT_TRUE(refuse_lines(session, run));
        ASSERT_TRUE(type_hello_and_end(session));
        expect_refusal_run_screen(session, run);
        expect_painted_black(session, 25, 80, true);
        std::smatch erase;
        EXPECT_FALSE(
            std::regex_search(session.received(), erase, std::regex("\x1b\\[[0-9;]*[JKX]")))
            << "sent " << printable(erase.str());
    }
}

TEST(TerminalKinds, TallScreensScrollOnlyWhenTheirViewIsFull) {
    for (int rows : {50, 43}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        PtySession session(program_on_terminal(rows, 80));
        const RefusalRun run{.refused = 30, .height = rows};
        ASSERT_TRUE(refuse_lines(session, run));
        ASSERT_TRUE(type_hello_and_end(session));
        expect_refusal_run_screen(session, run);
        expect_black_background(session);
    }
}

// The bytes that must never reach a terminal without UTF-8: codes above 126, and
// controls other than those of cursor moves and escape sequences.
std::string stray_bytes(const std::string& bytes) {
    std::string stray;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        bool control = byte < 32 && c != '\b' && c != '\n' && c != '\r' && c != '\x1b';
        if (control || byte >= 127) stray += c;
    }
    return stray;
}

TEST(TerminalKinds, LocaleWithoutUtf8TakesTypedBytesAsLatin1AndShowsOneStandIn) {
    SessionOptions options = program_on_terminal();
    options.lang = "C";
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    // Ctrl+A, then e acute, CSI, NEL and NBSP as Latin-1 bytes: CP437 1, 130, 155, 133, 255;
    // then A diaeresis and pound in one write, 142 and 156, which in UTF-8 would be one
    // character that CP437 lacks.
    for (std::string_view key : {"\x01", "\xe9", "\x9b", "\x85", "\xa0", "\xc4\xa3", "H", "i"}) {
        ASSERT_TRUE(session.press(key));
    }
    EXPECT_EQ(session.cursor().column, 61);
    const std::string stand_in = session.cell(1, 52).glyph;
    EXPECT_TRUE(stand_in.size() == 1 && std::isgraph(static_cast<unsigned char>(stand_in[0])))
        << printable(stand_in);
    const std::string seven = repeated(stand_in, 7);
    EXPECT_TRUE(session.row_reads(1, entry_row(seven + "Hi")));
    ASSERT_TRUE(enter_and_wait_for_end(session));

    EXPECT_TRUE(session.row_reads(8, word_row(36, "Ih" + seven)));
    expect_colours(session, 8, 36, 44, 4, true);
    EXPECT_EQ(session.cursor().row, 9);
    EXPECT_EQ(session.cursor().column, 1);
    EXPECT_EQ(printable(stray_bytes(session.received())), "");
    EXPECT_EQ(session.bells(), 0);
    expect_clean_end(session);
}

TEST(TerminalKinds, LocaleWithoutUtf8WritesAnAsciiWordAsUsual) {
    SessionOptions options = program_on_terminal();
    options.lang = "C";
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_hello_screen(session);
    EXPECT_EQ(printable(stray_bytes(session.received())), "");
}

TEST(TerminalKinds, FortyColumnsWrapThePromptAndCentreTheWordForEighty) {
    struct Case {
        std::string typed;
        std::string row_9;
        std::string row_10;
        int word_column;  // the first letter of the word; 0: no word
        int cursor_row;
        int cursor_column;
        int shell_row;  // where the shell's next output goes
        int shell_column;
    };
    const Case cases[] = {
        // Column 38: three letters fit on the row, the wrap puts the rest on the next.
        {.typed = "HeLLo",
         .row_9 = word_row(38, "Oll"),
         .row_10 = "Eh",
         .word_column = 38,
         .cursor_row = 11,
         .cursor_column = 1,
         .shell_row = 11,
         .shell_column = 1},
        // Column 40: the letter fills the row and leaves the wrap pending.
        {.typed = "a",
         .row_9 = word_row(40, "A"),
         .row_10 = "",
         .word_column = 40,
         .cursor_row = 10,
         .cursor_column = 1,
         .shell_row = 10,
         .shell_column = 1},
        {.typed = "",
         .row_9 = "",
         .row_10 = "",
         .word_column = 0,
         .cursor_row = 10,
         .cursor_column = 1,
         .shell_row = 10,
         .shell_column = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        PtySession session(program_on_terminal(25, 40));
        ASSERT_TRUE(session.wait_until(
            [&] { return waiting_at(session, 2, 12) && session.row_text(2) == "backwards?"; }));
        ASSERT_TRUE(session.type(c.typed));
        ASSERT_TRUE(enter_and_wait_for_end(session));

        EXPECT_EQ(session.row_text(1), without_trailing_blanks(prompt.substr(0, 40)));
        EXPECT_EQ(session.row_text(2), without_trailing_blanks(prompt.substr(40) + c.typed));
        expect_colours(session, 1, 1, 40, 15, false);
        expect_colours(session, 2, 1, 11 + static_cast<int>(c.typed.size()), 15, false);
        for (int row = 3; row <= 8; ++row)
            EXPECT_EQ(session.row_text(row), "") << row;
        EXPECT_TRUE(session.row_reads(9, c.row_9));
        EXPECT_EQ(session.row_text(10), c.row_10);
        for (int row = 11; row <= 25; ++row)
            EXPECT_EQ(session.row_text(row), "") << row;
        if (c.word_column > 0) expect_colours(session, 9, c.word_column, 40, 4, true);
        expect_black_background(session);
        EXPECT_EQ(session.cursor().row, c.cursor_row);
        EXPECT_EQ(session.cursor().column, c.cursor_column);
        expect_clean_end(session);

        session.write_to_screen("$");
        EXPECT_EQ(session.cell(c.shell_row, c.shell_column).glyph, "$") << session.describe();
    }
}

// Marks in every cell of a 40 x 120 terminal outside the 25 x 80 screen, the cursor home.
std::string marks_outside_the_screen() {
    std::string bytes;
    for (int row = 1; row <= 40; ++row) {
        int first = row <= 25 ? 81 : 1;
        bytes += "\x1b[" + std::to_string(row) + ";" + std::to_string(first) + "H";
        bytes += std::string(static_cast<std::size_t>(121 - first), '#');
    }
    return bytes + "\x1b[H";
}

TEST(TerminalKinds, TerminalLargerThanTheScreenIsClearedOutsideItToo) {
    for (const char* term : {"xterm-256color", "xterm-kitty"}) {
        SCOPED_TRACE(term);
        SessionOptions options = program_after_output(marks_outside_the_screen(), 40, 120);
        options.term = term;
        PtySession session(options);
        ASSERT_TRUE(session.wait_until([&] {
            return waiting_at(session, 1, 52) && text_of(session, 1, 1, 80) == entry_row("");
        }));
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));

        EXPECT_EQ(text_of(session, 1, 1, 80), entry_row("HeLLo"));
        expect_colours(session, 1, 1, 56, 15, false);
        for (int row = 2; row <= 25; ++row) {
            std::string expected = row == 8 ? word_row(38, "OllEh") : "";
            EXPECT_EQ(text_of(session, row, 1, 80), expected) << row;
        }
        expect_colours(session, 8, 38, 42, 4, true);
        // Painted where erasing would show the terminal's own background (kitty).
        expect_painted_black(session, 40, 120, std::string_view(term) == "xterm-kitty");
        for (int row = 1; row <= 40; ++row) {
            EXPECT_EQ(text_of(session, row, row <= 25 ? 81 : 1, 120), "") << "marks left " << row;
        }
        EXPECT_EQ(session.cursor().row, 9);
        EXPECT_EQ(session.cursor().column, 1);
        expect_clean_end(session);
    }
}

TEST(TerminalKinds, StartWithTheCursorOnTheLastRowEndsWithTheUsualScreen) {
    for (int rows : {25, 50}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        std::string earlier;
        for (int line = 1; line < rows; ++line)
            earlier += "earlier line " + std::to_string(line) + "\n";
        PtySession session(program_after_output(earlier + "$ ", rows, 80));
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        expect_hello_screen(session, rows);
    }
}

// ESC[P is st's Delete; the Linux console sends it for Pause, which never reaches the
// program on the PC, and elsewhere it is no key of the table.
TEST(TerminalKinds, EscPIsDeleteOnlyInSt) {
    struct Case {
        const char* term;
        const char* line;
    };
    for (const Case& c :
         {Case{"st-256color", "bc"}, Case{"linux", "abc"}, Case{"xterm-256color", "abc"}}) {
        SCOPED_TRACE(c.term);
        SessionOptions options = program_on_terminal();
        options.term = c.term;
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("abc"));
        ASSERT_TRUE(session.press(keys::home));
        session.send("\x1b[P");  // where it is no key, nothing answers it
        ASSERT_TRUE(session.press("x"));
        EXPECT_EQ(session.row_text(1), entry_row(std::string("x") + (c.line + 1)));
    }
}

}  // namespace
}  // namespace zorble
