/*
 * Feeds scripted keys to read_line on an in-memory screen and checks what comes back: the line,
 * the bells, the cells and the cursor. Most tests go through edit, which opens a fresh screen,
 * puts a prompt on it, runs one entry and hands back the screen as the entry left it. Tests that
 * expect the entry to end by an exception call read_line themselves, because they must look at the
 * screen and the program afterwards. Keys given with type arrive one at a time, those given with
 * paste arrive together, and the editor treats the two differently near the length limit.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen_fixture.h"
#include "console/scripted_keys.h"
#include "error_raised.h"

namespace zorble {
namespace {

using testing::cursor;
using testing::error_raised;
using testing::fresh_screen;
using testing::Position;
using testing::row_text;
using testing::Script;
using testing::ScriptedKeys;

constexpr std::uint8_t esc = ctrl('['), backspace = ctrl('H'), tab = ctrl('I');

// Holds the screen by value, so a test can still inspect cells, modes and stream bytes after the
// keys and the program of the entry are gone.
struct Result {
    std::string line;
    int bells = 0;
    TextScreen screen;
};

// The prompt goes out before read_line is called, so the entry starts wherever the prompt left the
// cursor. The script needs its own Enter, since nothing is added here.
Result edit(Script script, ScreenStart start = {}, std::string_view prompt = "") {
    Result result{.line = "", .bells = 0, .screen = fresh_screen(start)};
    put_text(result.screen, prompt);
    ScriptedKeys keys(std::move(script));
    Program program;
    result.line = read_line(result.screen, keys.source, program);
    result.bells = result.screen.bells;
    return result;
}

// The count must not be negative: the cast would turn it into a huge length and the string
// constructor would throw.
std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// The control codes the line editor hands a display's key source as those it enters as
// text are the codes that its key table enters: no other code below 32 puts itself in the
// line (Ctrl+C, the break, is left out: it ends the program).
TEST(LineEditor, HandsOverTheControlCodesItEntersAsText) {
    const ControlCodes entered = line_editor_text_controls();
    EXPECT_TRUE(holds(entered, ctrl('A')));
    EXPECT_FALSE(holds(entered, ctrl('C')));
    // Starts at 1 because keys known by their scan code carry character 0. The cast in the trace
    // makes a failure print the code as a number, not as a raw control character.
    for (std::uint8_t code = 1; code < 32; ++code) {
        if (code == ctrl('C')) continue;
        SCOPED_TRACE(static_cast<int>(code));
        // The x gives commands something to act on. Codes that are commands leave no trace of
        // themselves: backspace removes the x, tab puts in blanks instead of character 9, and
        // carriage return ends the entry before the script's own Enter is read.
        const std::string line = edit(Script().type("x").key(code).enter()).line;
        EXPECT_EQ(line.find(static_cast<char>(code)) != std::string::npos, holds(entered, code));
    }
}

TEST(LineEditor, CommandsChangeTheLineAsTheKeyTableSays) {
    // One row per behavior. The name is printed on failure, and bells counts those of the whole
    // entry, so a 0 also proves that no key in the script was refused.
    struct Case {
        const char* name;
        Script script;
        std::string line;
        int bells;
    };
    // A cursor move or mode change does not show in the returned line, so many rows type a
    // character afterwards to reveal it. In "backspace keeps insert", Left puts the cursor on c,
    // backspace removes b, and X goes in before c, giving aXc; had insert ended, X would have
    // replaced c, giving aX. In "left ends insert" the X must replace c: abX, not abXc. Tab goes
    // to the next multiple of 8, so at index 5 it puts 3 blanks and at index 8 it puts 8.
    const Case cases[] = {
        {"typed", Script().type("HeLLo").enter(), "HeLLo", 0},
        {"backspace", Script().type("abc").key(backspace).enter(), "ab", 0},
        {"backspace at index 0", Script().type("abc").scan(scan::home).key(backspace).enter(), "bc",
         0},
        {"backspace on empty", Script().key(backspace).enter(), "", 0},
        {"del", Script().type("abc").scan(scan::home).scan(scan::del).enter(), "bc", 0},
        {"no-ops at the ends",
         Script()
             .type("ab")
             .scan(scan::del)
             .scan(scan::end)
             .scan(scan::ctrl_right)
             .scan(scan::home)
             .scan(scan::left)
             .enter(),
         "ab", 0},
        {"right at end appends a blank", Script().type("ab").scan(scan::right).type("c").enter(),
         "ab c", 0},
        {"overwrite", Script().type("abc").scan(scan::home).type("X").enter(), "Xbc", 0},
        {"insert", Script().type("abc").scan(scan::home).scan(scan::insert).type("XY").enter(),
         "XYabc", 0},
        {"left ends insert",
         Script().type("abc").scan(scan::insert).scan(scan::left).type("X").enter(), "abX", 0},
        {"backspace keeps insert",
         Script().type("abc").scan(scan::left).scan(scan::insert).key(backspace).type("X").enter(),
         "aXc", 0},
        {"ctrl+r toggles insert",
         Script().type("ab").key(ctrl('K')).key(ctrl('R')).type("X").enter(), "Xab", 0},
        {"refused key keeps insert",
         Script().type("ab").scan(scan::home).scan(scan::insert).scan(scan::up).type("X").enter(),
         "Xab", 1},
        {"tab at 0", Script().key(tab).type("x").enter(), repeat(' ', 8) + "x", 0},
        {"tab at 5", Script().type("abcde").key(tab).type("x").enter(), "abcde   x", 0},
        {"tab at 8", Script().type("abcdefgh").key(tab).type("x").enter(),
         "abcdefgh" + repeat(' ', 8) + "x", 0},
        {"tab overwrites", Script().type("abcdefghij").scan(scan::home).key(tab).enter(),
         repeat(' ', 8) + "ij", 0},
        {"previous word",
         Script()
             .type("one two three")
             .scan(scan::ctrl_left)
             .type("T")
             .scan(scan::ctrl_left)
             .scan(scan::ctrl_left)
             .scan(scan::ctrl_left)
             .type("O")
             .enter(),
         "One two Three", 0},
        {"previous word from inside a word",
         Script().type("one two").scan(scan::left).key(ctrl('B')).type("T").enter(), "one Two", 0},
        {"next word",
         Script().type("one  two").scan(scan::home).scan(scan::ctrl_right).type("T").enter(),
         "one  Two", 0},
        {"next word to the end",
         Script()
             .type("one")
             .scan(scan::home)
             .key(ctrl('F'))
             .scan(scan::ctrl_right)
             .type("!")
             .enter(),
         "one!", 0},
        {"erase line", Script().type("abc").key(esc).type("d").enter(), "d", 0},
        {"erase line with ctrl+u", Script().type("abc").key(ctrl('U')).enter(), "", 0},
        {"erase to end",
         Script()
             .type("abcdef")
             .scan(scan::home)
             .scan(scan::right)
             .scan(scan::right)
             .scan(scan::ctrl_end)
             .enter(),
         "ab", 0},
        {"ctrl+j does nothing", Script().type("ab").key(ctrl('J')).type("c").enter(), "abc", 0},
        {"253 is discarded", Script().key(253).type("a").enter(), "a", 0},
        {"refused keys",
         Script()
             .scan(scan::up)
             .scan(scan::page_up)
             .scan(scan::alt_a)
             .key(ctrl('G'))
             .key(ctrl('L'))
             .enter(),
         "", 5},
        {"function keys", Script().scan(scan::f1).scan(scan::f12).enter(), "", 0},
        {"ctrl+a is entered", Script().key(ctrl('A')).enter(), "\x01", 0},
        {"unknown extended key ignored", Script().scan(scan::alt_up).type("a").enter(), "a", 0},
        {"255 and 127 entered", Script().key(255).key(127).enter(), "\xFF\x7F", 0},
        {"enter inside the line returns it all", Script().type("abc").scan(scan::home).enter(),
         "abc", 0},
    };
    for (const Case& c : cases) {
        Result result = edit(c.script);
        EXPECT_EQ(result.line, c.line) << c.name;
        EXPECT_EQ(result.bells, c.bells) << c.name;
    }
}

TEST(LineEditor, HoldsAtMost255Characters) {
    struct Case {
        const char* name;
        Script extra;
        int bells;
    };
    const Case cases[] = {
        {"a character", Script().type("x"), 1},
        {"a tab", Script().key(tab), 1},
        {"a right at the end", Script().scan(scan::right), 1},
    };
    for (const Case& c : cases) {
        Script script = Script().type(repeat('a', 255));
        // Whole bursts are copied, so the extra keys keep the grouping they were scripted with.
        for (auto& burst : c.extra.bursts)
            script.bursts.push_back(burst);
        Result result = edit(script.enter());
        EXPECT_EQ(result.line, repeat('a', 255)) << c.name;
        EXPECT_EQ(result.bells, c.bells) << c.name;
    }
}

TEST(LineEditor, TypedAheadGroupsAreEnteredOrRefusedWhole) {
    // 250 and a group of 6 make 256, one too many, so none of the six is entered and the group
    // costs a single bell.
    Result grouped = edit(Script().type(repeat('a', 250)).paste("bcdefg").enter());
    EXPECT_EQ(grouped.line, repeat('a', 250));
    EXPECT_EQ(grouped.bells, 1);

    // The same six keys typed singly are judged one by one: b to f fill the line to 255 and only g
    // is refused.
    Result single = edit(Script().type(repeat('a', 250)).type("bcdefg").enter());
    EXPECT_EQ(single.line, repeat('a', 250) + "bcdef");
    EXPECT_EQ(single.bells, 1);

    // A paste longer than 16 keys is entered in groups of 16, refused group by group; the
    // last, shorter group still fits.
    Result paste = edit(Script().paste(repeat('x', 300)).enter());
    // 300 keys are 18 groups of 16 and one of 12. Fifteen groups make 240; the next three would
    // each reach 256 and are refused with a bell apiece; the last 12 fit, making 252.
    EXPECT_EQ(paste.line, repeat('x', 252));
    EXPECT_EQ(paste.bells, 3);
}

TEST(LineEditor, WrapsAtTheRightEdgeAndStepsBackAcrossRows) {
    // Columns 76 to 80 take abcde, so f is the first cell of row 2 and the cursor stands after it.
    Result result = edit(Script().type("abcdef").enter(), {.cursor_column = 76});
    EXPECT_EQ(row_text(result.screen, 1), repeat(' ', 75) + "abcde");
    EXPECT_EQ(row_text(result.screen, 2), "f");
    EXPECT_EQ(cursor(result.screen), (Position{2, 2}));

    // The character that fills the last column moves the cursor to the next row at once.
    Result filled = edit(Script().type("abcde").enter(), {.cursor_column = 76});
    EXPECT_EQ(cursor(filled.screen), (Position{2, 1}));

    // From column 2 of row 2 the first Left reaches column 1, and the second must cross to column
    // 80 of the row above, where e stands.
    Result back = edit(Script().type("abcdef").scan(scan::left).scan(scan::left).enter(),
                       {.cursor_column = 76});
    EXPECT_EQ(cursor(back.screen), (Position{1, 80}));
}

TEST(LineEditor, StartsOnTheNextRowWhenThePromptFilledTheLastColumn) {
    // The prompt takes columns 76 to 80 exactly, so the first typed character must land in column
    // 1 of row 2 and leave the prompt's last cell alone.
    Result result = edit(Script().type("a").enter(), {.cursor_column = 76}, "12345");
    EXPECT_EQ(row_text(result.screen, 1), repeat(' ', 75) + "12345");
    EXPECT_EQ(row_text(result.screen, 2), "a");
}

TEST(LineEditor, ScrollsTheViewAtTheBottom) {
    // The wrap out of row 24 scrolls the view by one, so the row where the entry began is now row
    // 23, and f is written on row 24 again.
    Result result = edit(Script().type("abcdef").enter(), {.cursor_row = 24, .cursor_column = 76});
    EXPECT_EQ(row_text(result.screen, 23), repeat(' ', 75) + "abcde");
    EXPECT_EQ(row_text(result.screen, 24), "f");
    EXPECT_EQ(cursor(result.screen), (Position{24, 2}));
}

TEST(LineEditor, EscapeOverTwoRowsBlanksBoth) {
    // Five characters stand on row 1 and three on row 2. Both parts must be blanked, and the
    // cursor returns to where the entry began, column 76, not to column 1.
    Result result = edit(Script().type("abcdefgh").key(esc).enter(), {.cursor_column = 76});
    EXPECT_EQ(row_text(result.screen, 1), "");
    EXPECT_EQ(row_text(result.screen, 2), "");
    EXPECT_EQ(cursor(result.screen), (Position{1, 76}));
}

TEST(LineEditor, RedrawsAfterDeletingInside) {
    // Del takes b out at index 1 and the rest moves one cell left. The cell that held f must be
    // blanked as well, or the row would read acdeff. The cursor stays where it was.
    Result result =
        edit(Script().type("abcdef").scan(scan::home).scan(scan::right).scan(scan::del).enter());
    EXPECT_EQ(row_text(result.screen, 1), "acdef");
    EXPECT_EQ(cursor(result.screen), (Position{1, 2}));
}

TEST(LineEditor, ShowsCharacter255AsOneCell) {
    // Character 255 takes one cell under its own code, so one Right from Home reaches column 2.
    Result result = edit(Script().key(255).type("a").scan(scan::home).scan(scan::right).enter());
    EXPECT_EQ(cell_at(result.screen, 1, 1).code, 255);
    EXPECT_EQ(cell_at(result.screen, 1, 2).code, 'a');
    EXPECT_EQ(cursor(result.screen), (Position{1, 2}));
}

TEST(LineEditor, KeyLegendTogglesTheKeyLine) {
    // Ctrl+T changes the screen in the middle of an entry without ending it or entering anything
    // itself.
    Result result = edit(Script().key(ctrl('T')).type("a").enter());
    EXPECT_TRUE(result.screen.key_line_shown);
    EXPECT_EQ(result.line, "a");
}

TEST(LineEditor, StopEndsTheProgramAfterMovingToTheEnd) {
    TextScreen screen = fresh_screen();
    ScriptedKeys keys(Script().type("hel").scan(scan::home).key(ctrl('C')));
    Program program;
    EXPECT_THROW(read_line(screen, keys.source, program), ProgramExit);
    EXPECT_EQ(program.error_code, error::break_code);
    // Home had put the cursor on column 1. It is moved behind the three characters before the
    // exception leaves, and both entry modes are switched off on this way out too.
    EXPECT_EQ(cursor(screen), (Position{1, 4}));
    EXPECT_FALSE(screen.line_entry_mode);
    EXPECT_FALSE(screen.echo_to_console);

    // Ctrl+Break, which comes as a scan code, ends the program just as the Ctrl+C character does.
    ScriptedKeys ctrl_break(Script().type("x").scan(scan::ctrl_break));
    EXPECT_THROW(read_line(screen, ctrl_break.source, program), ProgramExit);
}

TEST(RedirectedInput, BytesActAsCharactersAndItsEndRaisesError62) {
    Script bytes;
    bytes.keyboard = false;
    // The length is given because the zero byte would otherwise end the text early.
    bytes.type(std::string_view("a\0b\xFE\xFDy\x08z\r", 9));
    Result result = edit(bytes);
    // The zero byte is entered as 254. Of the bytes 254 and 253 after b, a single 253 is left in
    // the line, at the cost of one bell, though 253 from the keyboard is discarded. Backspace
    // takes y out again. The literal is split because b is a hex digit and would be read as part
    // of the escape before it.
    EXPECT_EQ(result.line,
              "a\xFE"
              "b\xFD"
              "z");
    EXPECT_EQ(result.bells, 1);

    // With no carriage return the input runs out in the middle of the entry. The error must leave
    // the characters read so far on the screen and switch line entry mode off.
    Script unfinished;
    unfinished.keyboard = false;
    unfinished.type("abc");
    TextScreen screen = fresh_screen();
    ScriptedKeys keys(unfinished);
    Program program;
    EXPECT_EQ(error_raised([&] { read_line(screen, keys.source, program); }),
              error::input_past_end);
    EXPECT_EQ(row_text(screen, 1), "abc");
    EXPECT_FALSE(screen.line_entry_mode);
}

TEST(RedirectedOutput, TheLineIsWrittenOnceAtEnterAndEchoedOnTheScreen) {
    Result result =
        edit(Script().type("abc").key(backspace).key(255).enter(), {.output_redirected = true});
    // The stream gets the finished line only, with no trace of the erased c or the backspace. It
    // holds no line end either: read_line does not write one.
    EXPECT_EQ(result.screen.stream_bytes, "ab\xFF");
    EXPECT_EQ(row_text(result.screen, 1), "ab\xFF");

    Script bytes;
    bytes.keyboard = false;
    bytes.type("xy\r");
    // With both sides redirected the line goes to the stream alone; the screen stays blank and its
    // cursor does not move.
    Result both = edit(bytes, {.output_redirected = true, .input_redirected = true});
    EXPECT_EQ(both.screen.stream_bytes, "xy");
    EXPECT_EQ(row_text(both.screen, 1), "");
    EXPECT_EQ(cursor(both.screen), (Position{1, 1}));
}

}  // namespace
}  // namespace zorble
