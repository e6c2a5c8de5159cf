#pragma once
// What the tests of the built program share: how it is started, its texts, the keys as an
// xterm sends them, and the checks made after every run.
#include <string>
#include <string_view>

#include "e2e/pty_session.h"

namespace zorble {

inline const std::string prompt = "What is the word you would like written backwards? ";
inline const std::string crlf = "\r\n";

namespace keys {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view home = "\x1b[H";
inline constexpr std::string_view end = "\x1b[F";
inline constexpr std::string_view insert = "\x1b[2~";
inline constexpr std::string_view del = "\x1b[3~";
inline constexpr std::string_view ctrl_left = "\x1b[1;5D";
inline constexpr std::string_view ctrl_right = "\x1b[1;5C";
inline constexpr std::string_view ctrl_end = "\x1b[1;5F";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view ctrl_u = "\x15";
}  // namespace keys

// The program with standard input and output on the terminal.
SessionOptions program_on_terminal(int rows = 25, int columns = 80);
// The program on the terminal, started by a stand-in shell after it has written these bytes
// to the terminal (earlier output, marks, a cursor position).
SessionOptions program_after_output(std::string bytes, int rows = 25, int columns = 80);
// Standard input from a pipe that holds the bytes and is then closed; output on the terminal.
SessionOptions program_reading(std::string input);
// Both streams redirected (input from a pipe, output to a file), and no terminal at all.
SessionOptions program_without_terminal(std::string input);

std::string repeated(std::string_view text, int times);
std::string without_trailing_blanks(std::string text);
// What a row holds: the prompt followed by the typed entry.
std::string entry_row(std::string_view typed);
// The row of the written word: blanks up to the column, then the word.
std::string word_row(int column, std::string_view written);
// Whether the text is the report of the end of the input, line ends left out: the message
// and the location of the failing step, two groups of four hexadecimal digits.
bool is_end_of_input_report(const std::string& text);

// Waits for the prompt on the given row and the program waiting for the first key.
::testing::AssertionResult wait_for_entry(PtySession& session, int row = 1);
// Enter, then the end of the program.
::testing::AssertionResult enter_and_wait_for_end(PtySession& session);

// How many times the part stands in the bytes, counted without overlaps.
int times_in(const std::string& bytes, std::string_view part);

// The checks after every end on a terminal: the exit status (0 unless output was lost), the
// terminal's settings as they were before the start, the cursor shown, the main screen kept.
void expect_clean_end(const PtySession& session, int exit_status = 0);
// Cells [first, last] of the row in this PC foreground colour on black, blinking or not.
void expect_colours(const PtySession& session, int row, int first, int last, int foreground,
                    bool blink);
// Every cell of the rows shown has a black background.
void expect_black_background(const PtySession& session);
// The screen after the entry HeLLo on row 1: OllEh in blinking red from column 38 of row 8,
// every other row empty, the cursor after the h, no bell, and a clean end.
void expect_hello_screen(const PtySession& session, int rows = 25);

}  // namespace zorble
