// Both standard streams redirected: the line comes from the input bytes and every printed
// item goes to the output file as bytes, with CR LF line ends, the fit rule and tab_to
// counted on the stream's own column.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// Seven line ends in all. A case's expected output continues straight after them with the blanks
// and the reversed word, so that word starts counting from column 1 of a fresh line.
const std::string after_entry = repeated(crlf, 7);  // the entry's line end and six more
// The first line end closes the refused entry and the second leaves an empty line above the
// message. The prompt that follows is not part of this text: each case adds it, directly or
// through `hello`.
const std::string refusal = crlf + crlf + "Redo from start" + crlf;

// A word that starts in column N of a fresh line needs N - 1 blanks. The count must not be
// negative, since it would convert to a huge length and the string constructor would throw.
std::string blanks(int count) {
    return std::string(count, ' ');
}

// The reversed word of one of the long entries, cut into the stream's 80-column lines.
std::string in_lines(const std::string& written) {
    // Line ends go between pieces, never after the last: 255 characters give pieces of 80, 80, 80
    // and 15 with three line ends, and exactly 80 give one piece with none. The text must start in
    // column 1, so no leading blanks are handled here.
    std::string out;
    for (size_t at = 0; at < written.size(); at += 80) {
        if (at > 0) out += crlf;
        out += written.substr(at, 80);
    }
    return out;
}

// `expected` is the whole output file from the first prompt to the last byte, not an excerpt, so a
// stray byte anywhere fails the case.
struct StreamCase {
    const char* what;
    std::string input;
    std::string expected;
};

// The blanks follow (80 - length) / 2, a half rounded to the even number, less one: 5 characters
// give 37.5, column 38 and 37 blanks; 11 give 34.5, column 34 and 33 blanks. From 80 characters on
// there are none. The reversed word also has the case of its letters swapped.
std::vector<StreamCase> stream_cases() {
    const std::string hello = prompt + "HeLLo" + after_entry + blanks(37) + "OllEh";
    const std::string hundred = repeated("abcdefghij", 10);
    const std::string longest = repeated("abcde", 51);
    // Some literals are split on purpose: a hex escape takes in every hex digit after it, so
    // "\x7f" and "BA" must stay apart. The input with byte 0 passes its length of 4, as the string
    // would otherwise end at that byte.
    return {
        {.what = "line feed ends the line", .input = "HeLLo\n", .expected = hello},
        {.what = "CR LF ends the line once", .input = "HeLLo\r\n", .expected = hello},
        {.what = "carriage return alone", .input = "HeLLo\r", .expected = hello},
        {.what = "empty entry: 39 blanks",
         .input = "\n",
         .expected = prompt + after_entry + blanks(39)},
        {.what = "one letter at column 40",
         .input = "a\n",
         .expected = prompt + "a" + after_entry + blanks(39) + "A"},
        {.what = "blanks around the word are dropped",
         .input = "  hello  \n",
         .expected = prompt + "  hello  " + after_entry + blanks(37) + "OLLEH"},
        {.what = "quoted comma",
         .input = "\"a,b\"\n",
         .expected = prompt + "\"a,b\"" + after_entry + blanks(37) + "B,A"},
        {.what = "digits and punctuation unchanged",
         .input = "Abc-123!\n",
         .expected = prompt + "Abc-123!" + after_entry + blanks(35) + "!321-CBa"},
        {.what = "tie goes down to the even column",
         .input = "Mississippi\n",
         .expected = prompt + "Mississippi" + after_entry + blanks(33) + "IPPISSISSIm"},
        {.what = "byte 8 deletes left", .input = "HeLLx\bo\n", .expected = hello},
        {.what = "byte 27 erases the line", .input = "abc\x1bHeLLo\n", .expected = hello},
        {.what = "byte 127 is a character",
         .input = "ab\x7f\n",
         .expected = prompt + "ab\x7f" + after_entry + blanks(37) + "\x7f" + "BA"},
        {.what = "byte 0 is entered as 254",
         .input = std::string("a\0b\n", 4),
         .expected = prompt + "a\xfe" + "b" + after_entry + blanks(37) + "B\xfe" + "A"},
        {.what = "tab gives blanks to the next stop",
         .input = "ab\tc\n",
         .expected = prompt + "ab      c" + after_entry + blanks(35) + "C      BA"},
        {.what = "codes 128 to 255 unchanged",
         .input = "\x80\xe9z\n",
         .expected = prompt + "\x80\xe9z" + after_entry + blanks(37) + "Z\xe9\x80"},
        {.what = "unquoted comma is refused",
         .input = "a,b\nHeLLo\n",
         .expected = prompt + "a,b" + refusal + hello},
        {.what = "line feed after CR dropped across entries",
         .input = "a,b\r\nHeLLo\r\n",
         .expected = prompt + "a,b" + refusal + hello},
        {.what = "refused, then the same text quoted",
         .input = "hello, world\n\"hello, world\"\n",
         .expected = prompt + "hello, world" + refusal + prompt + "\"hello, world\"" + after_entry +
                     blanks(33) + "DLROW ,OLLEH"},
        {.what = "77 characters: 1.5 goes up to column 2",
         .input = repeated("x", 77) + "\n",
         .expected = prompt + repeated("x", 77) + after_entry + " " + repeated("X", 77)},
        {.what = "80 characters fill one line, no line end",
         .input = repeated("x", 80) + "\n",
         .expected = prompt + repeated("x", 80) + after_entry + repeated("X", 80)},
        {.what = "81 characters: the fit rule ends the line",
         .input = repeated("x", 81) + "\n",
         .expected = prompt + repeated("x", 81) + after_entry + repeated("X", 80) + crlf + "X"},
        {.what = "100 characters",
         .input = hundred + "\n",
         .expected = prompt + hundred + after_entry + in_lines(repeated("JIHGFEDCBA", 10))},
        {.what = "255 characters: three full lines and 15",
         .input = longest + "\n",
         .expected = prompt + longest + after_entry + in_lines(repeated("EDCBA", 51))},
        // Redirected bytes form groups of sixteen, entered whole when the seventeenth
        // arrives: 240 fit, the group that would pass 255 is refused, and so are the next
        // two; the last twelve are entered at the line end.
        {.what = "300 characters: whole groups of sixteen",
         .input = repeated("a", 300) + "\n",
         .expected = prompt + repeated("a", 252) + after_entry + in_lines(repeated("A", 252))},
    };
}

TEST(RedirectedStreams, WriteExactlyTheseBytes) {
    for (const StreamCase& c : stream_cases()) {
        SCOPED_TRACE(c.what);
        // A new session for each case keeps column, input and output file independent of the case
        // before.
        PtySession session(program_without_terminal(c.input));
        ASSERT_TRUE(session.wait_for_end());
        // Both sides go through printable() so that a mismatch shows control codes and high bytes
        // as escapes.
        EXPECT_EQ(printable(session.output_bytes()), printable(c.expected));
        EXPECT_TRUE(session.end().exited);
        EXPECT_EQ(session.end().exit_status, 0);
        EXPECT_EQ(session.error_bytes(), "");
    }
}

// The location of the failing step, or "" when the output is not the text before the
// report followed by the report.
std::string reported_location(const std::string& output, const std::string& before_report) {
    const std::string head = before_report + crlf;
    // The size test keeps one line end from serving as both the end of the head and the end of the
    // report. It also keeps the length computed below from wrapping around.
    if (output.size() < head.size() + crlf.size() || !output.starts_with(head) ||
        !output.ends_with(crlf)) {
        return "";
    }
    std::string report = output.substr(head.size(), output.size() - head.size() - crlf.size());
    const std::size_t location_size = 9;  // XXXX:XXXX
    // The location is the last nine characters of the report. This relies on
    // is_end_of_input_report() accepting nothing shorter, because substr() would throw on the
    // wrapped start position.
    return is_end_of_input_report(report) ? report.substr(report.size() - location_size) : "";
}

TEST(RedirectedStreams, EndOfInputIsReportedWithTheStepLocation) {
    PtySession empty(program_without_terminal(""));
    ASSERT_TRUE(empty.wait_for_end());
    std::string location = reported_location(empty.output_bytes(), prompt);
    // The comparisons below need this check: without it, runs that all lack a report would agree
    // on "".
    EXPECT_NE(location, "") << printable(empty.output_bytes());
    EXPECT_EQ(empty.end().exit_status, 0);

    SessionOptions from_null = program_without_terminal("");
    // `input_path` takes the place of the input bytes only with InputFrom::file, so both are set.
    from_null.input = InputFrom::file;
    from_null.input_path = "/dev/null";
    PtySession null_input(from_null);
    ASSERT_TRUE(null_input.wait_for_end());
    EXPECT_EQ(reported_location(null_input.output_bytes(), prompt), location)
        << printable(null_input.output_bytes());
    EXPECT_EQ(null_input.end().exit_status, 0);

    // The end of the input performs End of line: with the cursor moved to the start by
    // Ctrl+K, the rest of the line goes out before the report.
    PtySession cut_short(program_without_terminal("HeL\x0b"));
    ASSERT_TRUE(cut_short.wait_for_end());
    EXPECT_EQ(reported_location(cut_short.output_bytes(), prompt + "HeL"), location)
        << printable(cut_short.output_bytes());
    EXPECT_EQ(cut_short.end().exit_status, 0);
}

TEST(RedirectedStreams, DrawNothingOnTheControllingTerminalWhileTheLineIsRead) {
    SessionOptions options = program_reading("HeL");
    // With the pipe open and no line end sent, the program stays in the middle of the entry, which
    // is the state to look at.
    options.keep_input_open = true;
    options.output = OutputTo::file;
    PtySession session(options);
    // First the program must have read "HeL", then sleep with its output taken in. Checked
    // earlier, the rows could be empty merely because nothing had been drawn yet.
    ASSERT_TRUE(session.wait_until([&] { return session.input_pipe_drained(); }));
    ASSERT_TRUE(session.wait_until_idle());
    for (int row = 1; row <= session.rows(); ++row)
        EXPECT_EQ(session.row_text(row), "") << row;

    // These bytes complete the entry begun above, so the file must show "HeLLo" as one line.
    session.send_input("Lo\n");
    session.close_input();
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(printable(session.output_bytes()),
              printable(prompt + "HeLLo" + after_entry + blanks(37) + "OllEh"));
    for (int row = 1; row <= session.rows(); ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    // The raw bytes are searched as well, since text drawn and later erased would leave the rows
    // empty.
    EXPECT_EQ(session.received().find("HeL"), std::string::npos);
    EXPECT_EQ(session.received().find("What"), std::string::npos);
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
