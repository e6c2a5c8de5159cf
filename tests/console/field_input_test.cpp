/*
 * Checks the reading of one text field from the prompt to the text returned, including the repeats
 * after a line that cannot be taken. The fixture's input() plays a script through input_text_field
 * and hands back the characters. Screen, program and storage are shared by the calls within one
 * test, so a second call continues on the row where the first one stopped.
 */
#include "console/field_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/screen_fixture.h"
#include "console/scripted_keys.h"

namespace zorble {
namespace {

using testing::cursor;
using testing::fresh_screen;
using testing::Position;
using testing::row_text;
using testing::Script;
using testing::ScriptedKeys;

struct FieldInputTest : ::testing::Test {
    std::unique_ptr<TextStorage> storage = std::make_unique<TextStorage>();
    TextScreen screen = fresh_screen();
    Program program;
    void SetUp() override { prepare_text_storage(*storage); }

    std::string input(Script script, std::string_view prompt, std::uint8_t flags) {
        ScriptedKeys keys(std::move(script));
        Text text = input_text_field({screen, keys.source, program, *storage}, prompt, flags);
        // The characters are copied before the text is released, so the result does not depend on
        // storage that may be used again.
        std::string characters(text_characters(*storage, text));
        release_text(*storage, text);
        return characters;
    }
};

// With no flags the question mark and a blank follow the prompt, and Enter moves to a new row.
// With both flags neither happens: "Word cd" takes 7 columns and the cursor waits at column 8.
TEST_F(FieldInputTest, WritesThePromptAsFlagsSay) {
    EXPECT_EQ(input(Script().type("ab").enter(), "Name", 0), "ab");
    EXPECT_EQ(row_text(screen, 1), "Name? ab");
    EXPECT_EQ(cursor(screen), (Position{2, 1}));
    EXPECT_EQ(
        input(Script().type("cd").enter(), "Word ", suppress_question_mark | suppress_line_end),
        "cd");
    EXPECT_EQ(row_text(screen, 2), "Word cd");
    EXPECT_EQ(cursor(screen), (Position{2, 8}));
}

// Each refused line takes three rows, the line, an empty one and the message, so the third attempt
// stands on row 7.
TEST_F(FieldInputTest, RefusesALineAndAsksAgain) {
    EXPECT_EQ(input(Script().type("a,b").enter().type("\"x\"y").enter().type("ok").enter(), "? ",
                    suppress_question_mark),
              "ok");
    const char* rows[] = {"? a,b",           "",    "Redo from start", "? \"x\"y", "",
                          "Redo from start", "? ok"};
    for (int row = 1; row <= 7; ++row)
        EXPECT_EQ(row_text(screen, row), rows[row - 1]);
    EXPECT_FALSE(program.error_trap.set);
}

TEST_F(FieldInputTest, TurnsNoRoomForTheTextIntoARepeat) {
    // Leave 10 bytes of room: a 12-character text needs 14, a 2-character text 4.
    std::vector<TextVariable> fillers(3);
    for (TextVariable& filler : fillers) {
        // A text takes 2 bytes more than its length, hence the further 2. The subtraction is
        // unsigned, so at least 12 bytes must be free whenever a filler is made.
        std::size_t length = std::min<std::size_t>(free_room(*storage) - 10 - 2, 30000);
        assign_text(*storage, variable_text(filler), make_text(*storage, std::string(length, 'f')));
    }
    ASSERT_EQ(free_room(*storage), 10u);
    EXPECT_EQ(input(Script().type("abcdefghijkl").enter().type("ab").enter(), "> ",
                    suppress_question_mark),
              "ab");
    const char* rows[] = {"> abcdefghijkl", "", "Out of string space", "Redo from start", "> ab"};
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(row_text(screen, row), rows[row - 1]);
    EXPECT_FALSE(program.error_trap.set);
    // The failure is dealt with inside the input: neither a set trap nor an error code is left for
    // the caller.
    EXPECT_EQ(program.error_code, 0);
}

}  // namespace
}  // namespace zorble
