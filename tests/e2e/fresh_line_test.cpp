// Where the shell goes on after the program: at the program's cursor when it stands in
// column 1 and no row from there down holds anything the program wrote; otherwise at
// column 1 of the first row below the cursor and below every row with a glyph (a pending
// wrap counts as the row below). Ends whose cursor stands in column 1 of an empty row (after
// a report's line end, after an empty entry whose echo is all the terminal shows) leave no
// empty row before the shell's prompt.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

const std::string key_prompt = "Hit any key to return to system";

SessionOptions output_to_file() {
    SessionOptions options = program_on_terminal();
    options.output = OutputTo::file;
    return options;
}

SessionOptions damaged_owner() {
    SessionOptions options = program_on_terminal();
    options.command = {ZORBLE_DAMAGED_OWNER_BINARY};
    return options;
}

SessionOptions reading_nothing() {
    return program_reading("");
}

::testing::AssertionResult break_and_a_key(PtySession& session) {
    if (auto waiting = wait_for_entry(session); !waiting) return waiting;
    if (auto typed = session.type("hel"); !typed) return typed;
    session.send(keys::ctrl_c);
    if (auto shown = session.wait_for_row(2, key_prompt); !shown) return shown;
    return session.press_until_end("x");  // keys in the pause after the prompt are dropped
}

::testing::AssertionResult the_report_and_a_key(PtySession& session) {
    if (auto shown = session.wait_for_row(4, key_prompt); !shown) return shown;
    return session.press_until_end("x");
}

::testing::AssertionResult enter_at_once(PtySession& session) {
    return enter_and_wait_for_end(session);
}

::testing::AssertionResult hello(PtySession& session) {
    if (auto typed = session.type("HeLLo"); !typed) return typed;
    return enter_and_wait_for_end(session);
}

::testing::AssertionResult the_end(PtySession& session) {
    return session.wait_for_end();
}

struct EndCase {
    const char* name;  // the test's name
    const char* what;
    SessionOptions (*options)();
    ::testing::AssertionResult (*run)(PtySession&);
    int shell_row;  // the shell goes on at column 1 of this row
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.what << ": the shell on row " << c.shell_row;
}

const EndCase end_cases[] = {
    {.name = "break_key_prompt_and_a_key",
     .what = "Ctrl+C, the key prompt on row 2 and a key",
     .options = [] { return program_on_terminal(); },
     .run = break_and_a_key,
     .shell_row = 3},
    {.name = "end_of_input_report",
     .what = "the end of the input reported on row 2",
     .options = reading_nothing,
     .run = the_end,
     .shell_row = 3},
    {.name = "damaged_pool_report_and_a_key",
     .what = "the damaged pool's report and the key prompt on row 4, and a key",
     .options = damaged_owner,
     .run = the_report_and_a_key,
     .shell_row = 5},
    {.name = "empty_word_output_redirected",
     .what = "an empty entry with standard output redirected: nothing on the terminal",
     .options = output_to_file,
     .run = enter_at_once,
     .shell_row = 1},
    // Ends where the cursor stands after a glyph: the row below, as before.
    {.name = "word_written",
     .what = "the word written on row 8",
     .options = [] { return program_on_terminal(); },
     .run = hello,
     .shell_row = 9},
    {.name = "echo_output_redirected",
     .what = "the echoed entry on row 1 with standard output redirected",
     .options = output_to_file,
     .run = hello,
     .shell_row = 2},
};

class FreshLine : public ::testing::TestWithParam<EndCase> {};

TEST_P(FreshLine, TheShellGoesOnBelowWhatWasWritten) {
    const EndCase& c = GetParam();
    PtySession session(c.options());
    ASSERT_TRUE(c.run(session));
    EXPECT_EQ(session.cursor().row, c.shell_row) << session.describe();
    EXPECT_EQ(session.cursor().column, 1);
    for (int row = c.shell_row; row <= session.rows(); ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    const std::string above = c.shell_row > 1 ? session.row_text(c.shell_row - 1) : "";
    if (c.shell_row > 1) {
        EXPECT_NE(above, "") << "an empty row before the shell's prompt";
    }
    session.write_to_screen("$ ");
    EXPECT_TRUE(session.row_reads(c.shell_row, "$"));
    if (c.shell_row > 1) {
        EXPECT_TRUE(session.row_reads(c.shell_row - 1, above));
    }
    expect_clean_end(session);
}

INSTANTIATE_TEST_SUITE_P(Ends, FreshLine, ::testing::ValuesIn(end_cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zorble
