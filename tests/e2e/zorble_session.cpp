/*
 * Sets up runs of the program under test and judges what they leave behind. The option builders
 * start from one terminal setup and each changes only what differs, giving options for a
 * PtySession. The text helpers build the rows a screen should show, with trailing blanks cut from
 * the expected text. The waiting functions return an assertion result, so the calling test decides
 * whether to stop, while the expect functions record failures themselves and let the test go on.
 */
#include "e2e/zorble_session.h"

#include <gtest/gtest.h>

#include <regex>

namespace zorble {

SessionOptions program_on_terminal(int rows, int columns) {
    SessionOptions options;
    options.command = {ZORBLE_BINARY};
    options.rows = rows;
    options.columns = columns;
    return options;
}

SessionOptions program_after_output(std::string bytes, int rows, int columns) {
    SessionOptions options = program_on_terminal(rows, columns);
    // The shell takes the argument after the script as $0 and the next as $1, so $0 is the program
    // and $1 the bytes. Passing them through '%s' keeps a percent sign or backslash in them from
    // being interpreted. With exec the program replaces the shell, so the exit status or signal
    // seen at the end is its own.
    options.command = {"/bin/sh", "-c", "printf '%s' \"$1\"; exec \"$0\"", ZORBLE_BINARY,
                       std::move(bytes)};
    return options;
}

SessionOptions program_reading(std::string input) {
    SessionOptions options = program_on_terminal();
    options.input = InputFrom::pipe;
    options.input_bytes = std::move(input);
    return options;
}

SessionOptions program_without_terminal(std::string input) {
    SessionOptions options = program_reading(std::move(input));
    options.with_terminal = false;
    options.output = OutputTo::file;
    return options;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string without_trailing_blanks(std::string text) {
    // For "ab  " the last non-blank is at index 1, so two characters stay. For an empty or
    // all-blank text the search gives npos, which plus 1 wraps to 0 and yields an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string entry_row(std::string_view typed) {
    // The prompt itself ends in a blank, so with nothing typed the row ends at the question mark.
    return without_trailing_blanks(prompt + std::string(typed));
}

std::string word_row(int column, std::string_view written) {
    // Columns count from 1: column 38 puts 37 blanks before the word. The column must be at least
    // 1, as a negative count would turn into a huge length.
    return without_trailing_blanks(std::string(column - 1, ' ') + std::string(written));
}

bool is_end_of_input_report(const std::string& text) {
    static const std::regex report(
        "Input past end of file in module ZORBLE   at address [0-9A-F]{4}:[0-9A-F]{4}");
    return std::regex_match(text, report);
}

::testing::AssertionResult wait_for_entry(PtySession& session, int row) {
    // Both conditions must hold in the same poll.
    if (!session.wait_until(
            [&] { return session.ready_for_keys() && session.row_text(row) == entry_row(""); })) {
        return session.failure("no empty entry waiting for a key on row " + std::to_string(row));
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult enter_and_wait_for_end(PtySession& session) {
    if (auto ready = session.wait_ready(); !ready) return ready;
    session.send(keys::enter);
    return session.wait_for_end();
}

int times_in(const std::string& bytes, std::string_view part) {
    int count = 0;
    // The search resumes behind each match, so "aa" stands once in "aaa". The part must not be
    // empty, or the position would never advance.
    for (std::size_t at = bytes.find(part); at != std::string::npos;
         at = bytes.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

void expect_clean_end(const PtySession& session, int exit_status) {
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(session.end().exited) << "ended by signal " << session.end().signal;
    EXPECT_EQ(session.end().exit_status, exit_status);
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()))
        << "before: " << describe_settings(session.settings_before())
        << "\nafter:  " << describe_settings(session.settings_after());
    EXPECT_TRUE(session.cursor().visible);
    EXPECT_FALSE(session.alternate_screen_used());
}

void expect_colours(const PtySession& session, int row, int first, int last, int foreground,
                    bool blink) {
    for (int column = first; column <= last; ++column) {
        ScreenCell cell = session.cell(row, column);
        if (cell.foreground != foreground || cell.background != 0 || cell.blink != blink) {
            ADD_FAILURE() << "row " << row << ", column " << column << " ('" << cell.glyph
                          << "'): colour " << cell.foreground << " on " << cell.background
                          << (cell.blink ? ", blinking" : "") << "; expected " << foreground
                          << " on 0" << (blink ? ", blinking" : "");
            return;  // one cell tells enough
        }
    }
}

void expect_black_background(const PtySession& session) {
    int wrong = 0;
    for (int row = 1; row <= session.rows(); ++row) {
        for (int column = 1; column <= session.columns(); ++column) {
            // The counter moves only on a wrong cell, so at most the first five are reported.
            if (session.cell(row, column).background != 0 && wrong++ < 5) {
                ADD_FAILURE() << "background of row " << row << ", column " << column << " is "
                              << session.cell(row, column).background;
            }
        }
    }
}

void expect_hello_screen(const PtySession& session, int rows) {
    EXPECT_TRUE(session.row_reads(1, entry_row("HeLLo")));
    // The prompt's 51 characters and the five of HeLLo fill columns 1 to 56.
    expect_colours(session, 1, 1, 56, 15, false);
    for (int row = 2; row <= 7; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OllEh")));
    expect_colours(session, 8, 38, 42, 4, true);
    for (int row = 9; row <= rows; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    expect_black_background(session);
    // The fresh line: the shell goes on below the word.
    EXPECT_EQ(session.cursor().row, 9);
    EXPECT_EQ(session.cursor().column, 1);
    EXPECT_EQ(session.bells(), 0);
    expect_clean_end(session);
}

}  // namespace zorble
