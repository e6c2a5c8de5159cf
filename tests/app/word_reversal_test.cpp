/*
 * Runs the program's word reversal on a model of the screen with scripted keys and checks what is
 * left there. SequenceRun does the whole run in its constructor, so a test builds one and then
 * reads rows, cursor, attributes, stream bytes or the error code. The expected places follow one
 * pattern: the word lands seven rows below the row where the entry ended, centred around column
 * 40, or from column 1 when it is long.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/zorble.h"
#include "console/screen_fixture.h"
#include "console/scripted_keys.h"

namespace zorble {
namespace {

using testing::cursor;
using testing::Position;
using testing::row_text;
using testing::Script;
using testing::ScriptedKeys;

constexpr std::string_view prompt = "What is the word you would like written backwards? ";

// The whole sequence on the screen model, with the keys of a script and no terminal.
struct SequenceRun {
    std::unique_ptr<Zorble> zorble = std::make_unique<Zorble>();
    std::unique_ptr<ScriptedKeys> keys;

    SequenceRun(Script script, ScreenStart start = {}) {
        keys = std::make_unique<ScriptedKeys>(std::move(script));
        register_routines(*zorble);
        Program& program = zorble->program;
        program.start_routines = {program.start_routines.back()};  // the sequence only
        program.end_routines.clear();
        open_text_screen(zorble->console.screen, start);
        prepare_text_storage(zorble->storage);
        zorble->console.keys = keys->source;
        // The program's end arrives as ProgramExit; it is caught here so that the screen and the
        // error code can still be read.
        try {
            start_program(program);
        } catch (const ProgramExit&) {
        }
    }
    TextScreen& screen() { return zorble->console.screen; }
};

std::string spaces(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

// A row as the screen fixture gives it: without trailing blanks.
std::string trimmed(std::string row) {
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(WordReversal, WritesTheWordBackwardsCentredOnRow8) {
    struct Case {
        std::string entry;
        std::string written;
        int column;
    };
    // The columns are 40 less half the length, with halves going to the even number: 3 letters
    // give 1.5, so 2 and column 38; 5 give 2.5, also 2 and column 38; 11 give 5.5, so 6 and column
    // 34.
    const Case cases[] = {
        {"", "", 40},
        {"a", "A", 40},
        {"HeLLo", "OllEh", 38},
        {"abc", "CBA", 38},
        {"abcd", "DCBA", 38},
        {"abcde", "EDCBA", 38},
        {"Abc-123!", "!321-CBa", 36},
        {"Mississippi", "IPPISSISSIm", 34},
        {"  hello  ", "OLLEH", 38},
        {"\"a,b\"", "B,A", 38},
        {"\x82\xE1z", "Z\xE1\x82", 38},
    };
    for (const Case& c : cases) {
        SequenceRun run(Script().type(c.entry).enter());
        TextScreen& screen = run.screen();
        EXPECT_EQ(row_text(screen, 1), trimmed(std::string(prompt) + c.entry)) << c.entry;
        for (int row = 2; row <= 7; ++row)
            EXPECT_EQ(row_text(screen, row), "") << c.entry;
        EXPECT_EQ(row_text(screen, 8), trimmed(spaces(c.column - 1) + c.written)) << c.entry;
        int length = static_cast<int>(c.written.size());
        EXPECT_EQ(cursor(screen), (Position{8, c.column + length})) << c.entry;
        EXPECT_EQ(cell_at(screen, 8, 1).attribute, attribute::blinking_red)
            << c.entry;  // the tab's blanks
        if (length > 0) {
            EXPECT_EQ(cell_at(screen, 8, c.column).attribute, attribute::blinking_red) << c.entry;
        }
        EXPECT_EQ(cell_at(screen, 1, 1).attribute, attribute::bright_white) << c.entry;
        EXPECT_EQ(screen.current_attribute, attribute::bright_white) << c.entry;
    }
}

TEST(WordReversal, LongWordsStartAtColumn1AndWrap) {
    std::string word;
    for (int i = 0; i < 100; ++i)
        word += static_cast<char>('a' + i % 26);
    SequenceRun run(Script().type(word).enter());
    TextScreen& screen = run.screen();
    // 51 + 100 characters of prompt and entry take rows 1 and 2: the word starts on row 9.
    std::string written;
    for (auto it = word.rbegin(); it != word.rend(); ++it)
        written += static_cast<char>(*it - 32);
    EXPECT_EQ(row_text(screen, 9), written.substr(0, 80));
    EXPECT_EQ(row_text(screen, 10), written.substr(80));
    EXPECT_EQ(cursor(screen), (Position{10, 21}));
}

TEST(WordReversal, An80CharacterWordFillsItsRow) {
    SequenceRun run(Script().type(std::string(80, 'x')).enter());
    EXPECT_EQ(row_text(run.screen(), 9), std::string(80, 'X'));
    // After the 80th character the cursor stays on row 9, past the last column, not on row 10.
    EXPECT_EQ(cursor(run.screen()), (Position{9, 81}));
}

// The prompt's 51 characters and 29 of entry fill row 1 to its last column, which already counts
// as a wrap; with 28 one column stays free and the word keeps to row 8.
TEST(WordReversal, A29CharacterEntryPutsTheWordOnRow9) {
    SequenceRun run(Script().type(std::string(29, 'q')).enter());
    EXPECT_EQ(row_text(run.screen(), 9), spaces(25) + std::string(29, 'Q'));
    SequenceRun shorter(Script().type(std::string(28, 'q')).enter());
    EXPECT_EQ(row_text(shorter.screen(), 8), spaces(25) + std::string(28, 'Q'));
}

// A comma outside quotes gets the line refused, while the quoted one in the first test is taken.
// The second prompt stands on row 4, so the word comes on row 11.
TEST(WordReversal, ARefusedLineAsksAgain) {
    SequenceRun run(Script().type("a,b").enter().type("HeLLo").enter());
    TextScreen& screen = run.screen();
    EXPECT_EQ(row_text(screen, 1), std::string(prompt) + "a,b");
    EXPECT_EQ(row_text(screen, 2), "");
    EXPECT_EQ(row_text(screen, 3), "Redo from start");
    EXPECT_EQ(row_text(screen, 4), std::string(prompt) + "HeLLo");
    EXPECT_EQ(row_text(screen, 11), spaces(37) + "OllEh");
}

TEST(WordReversal, RedirectedStreamsGiveTheExactBytes) {
    Script bytes;
    bytes.keyboard = false;
    bytes.type("HeLLo\r");
    SequenceRun run(bytes, {.output_redirected = true, .input_redirected = true});
    std::string expected = std::string(prompt) + "HeLLo";
    // Seven line ends match the way from row 1 to row 8; the centring goes out as 37 plain blanks.
    for (int i = 0; i < 7; ++i)
        expected += "\r\n";
    expected += spaces(37) + "OllEh";
    EXPECT_EQ(run.screen().stream_bytes, expected);
}

TEST(WordReversal, TheEndOfRedirectedInputIsReported) {
    Script nothing;
    nothing.keyboard = false;
    SequenceRun run(nothing, {.output_redirected = true, .input_redirected = true});
    // The prompt is written before the read finds no bytes, so the report begins on a new line.
    EXPECT_EQ(run.screen().stream_bytes,
              std::string(prompt) +
                  "\r\nInput past end of file in module ZORBLE   at address 0E5C:003F\r\n");
    EXPECT_EQ(run.zorble->program.error_code, 62);
}

}  // namespace
}  // namespace zorble
