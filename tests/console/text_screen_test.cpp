/*
 * Drives the screen model through its free functions and compares the cells, cursor and
 * bookkeeping fields it leaves behind, with no real terminal involved. The tests build their
 * screens with fresh_screen, so none depends on another, and some set fields directly to reach a
 * state quickly. Rows and columns count from 1, and a cursor column one past the width, 81 on an
 * 80-column screen, stands for a wrap not yet carried out. Output goes to the cells or, when
 * redirected, to a byte stream. The last test replays seeded random operations to check the record
 * of changed cells against a saved copy.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "console/colours.h"
#include "console/screen_fixture.h"
#include "error_raised.h"
#include "lifetime/runtime_error.h"
#include "platform/pc/pc_key.h"

namespace zorble {
namespace {

using testing::cursor;
using testing::error_raised;
using testing::fresh_screen;
using testing::Position;
using testing::row_text;

// A size is not taken over as given: 132 columns with 43 rows opens as 80 x 43, while row counts
// of 24 and 60 fall back to 25. The view ends one row above the bottom, because the last row is
// kept for the key line.
TEST(TextScreen, OpensWithTheSizeRules) {
    struct Case {
        int columns, rows, width, height;
    };
    const Case cases[] = {{80, 25, 80, 25}, {40, 25, 40, 25}, {132, 43, 80, 43},
                          {80, 50, 80, 50}, {80, 24, 80, 25}, {100, 60, 80, 25}};
    for (const Case& c : cases) {
        TextScreen screen = fresh_screen({.columns = c.columns, .rows = c.rows});
        EXPECT_EQ(screen.width, c.width);
        EXPECT_EQ(screen.height, c.height);
        EXPECT_EQ(screen.view_bottom, c.height - 1);
    }
}

// A start on row 25 lies below the view, so the cursor reads as row 24 and one scroll is owed. The
// first character pays it: x moves from row 24 to 23 before the a is written in column 5.
TEST(TextScreen, StartOnTheLastRowScrollsOnceAtTheFirstUse) {
    TextScreen screen = fresh_screen({.cursor_row = 25, .cursor_column = 5});
    cell_at(screen, 24, 1).code = 'x';
    EXPECT_EQ(cursor(screen), (Position{24, 5}));
    EXPECT_EQ(row_text(screen, 24), "x");  // nothing moves before the screen is used
    put_char(screen, 'a');
    EXPECT_EQ(row_text(screen, 23), "x");
    EXPECT_EQ(row_text(screen, 24), "    a");
    // The carriage return on row 24 scrolls x on to row 22. The b that follows must not scroll
    // again, or x would be found on row 21.
    put_char(screen, 13);
    put_char(screen, 'b');
    EXPECT_EQ(row_text(screen, 22), "x");  // only the line end scrolled again
}

// Wrapping at once would scroll the bottom row away as soon as it is full. Instead the cursor
// rests at column 81, and the next character wraps, scrolls and lands in column 1, which leaves
// the cursor at column 2.
TEST(TextScreen, WritingTheLastColumnLeavesAWrapPending) {
    TextScreen screen = fresh_screen({.cursor_row = 24, .cursor_column = 80});
    put_char(screen, 'a');
    EXPECT_EQ(cursor(screen), (Position{24, 81}));
    EXPECT_EQ(screen.scrolled.count, 0);  // no scroll yet, even on the bottom row
    put_char(screen, 'b');
    EXPECT_EQ(cursor(screen), (Position{24, 2}));
    EXPECT_EQ(row_text(screen, 23).back(), 'a');
    EXPECT_EQ(row_text(screen, 24), "b");
    EXPECT_EQ(screen.scrolled.count, 1);
}

// The line end uses up the pending wrap instead of adding to it: from (3, 81) the cursor goes to
// row 4, not row 5.
TEST(TextScreen, LineEndWithAWrapPendingMovesOneRow) {
    TextScreen screen = fresh_screen({.cursor_row = 3, .cursor_column = 80});
    put_char(screen, 'a');
    new_line(screen);
    EXPECT_EQ(cursor(screen), (Position{4, 1}));
}

TEST(TextScreen, ScrollMovesTheViewAndLeavesTheKeyLine) {
    TextScreen screen = fresh_screen();
    // Marks the rows A to Y, so that a row's letter tells where it came from: after one scroll row
    // 1 holds B and row 23 holds X, which was on row 24.
    for (int row = 1; row <= 25; ++row)
        cell_at(screen, row, 1).code = static_cast<uint8_t>('@' + row);
    set_colour(screen, 20);
    screen.cursor_row = 24;
    new_line(screen);
    EXPECT_EQ(row_text(screen, 1), "B");
    EXPECT_EQ(row_text(screen, 23), "X");
    EXPECT_EQ(row_text(screen, 24), "");
    // The row that scrolls in takes the colour in force, here 20, up to its last column and not
    // just where text is written later.
    EXPECT_EQ(cell_at(screen, 24, 80).attribute, attribute::blinking_red);
    EXPECT_EQ(row_text(screen, 25), "Y");
    EXPECT_EQ(cursor(screen), (Position{24, 1}));
}

TEST(TextScreen, ControlCodesMoveTheCursor) {
    struct Case {
        std::uint8_t code;
        Position from;
        Position to;
    };
    // From column 81 a tab wraps first and then advances, so (5, 81) leads to (6, 9), whereas a
    // tab from column 80 only reaches 81. Cursor moves stop at the corners of the view: right from
    // (24, 80) and left from (1, 1) do nothing. On row 25, outside the view, up, down and left
    // from column 1 leave the cursor where it is.
    const Case cases[] = {
        {ctrl('G'), {5, 5}, {5, 5}},   {ctrl('I'), {5, 1}, {5, 9}},
        {ctrl('I'), {5, 9}, {5, 17}},  {ctrl('I'), {5, 80}, {5, 81}},
        {ctrl('I'), {5, 81}, {6, 9}},  {ctrl('J'), {5, 81}, {6, 1}},
        {ctrl('M'), {5, 7}, {6, 1}},   {ctrl('K'), {5, 7}, {1, 1}},
        {ctrl('L'), {5, 7}, {1, 1}},   {ctrl('\\'), {5, 7}, {5, 8}},
        {ctrl('\\'), {5, 80}, {6, 1}}, {ctrl('\\'), {24, 80}, {24, 80}},
        {ctrl('\\'), {5, 81}, {6, 1}}, {ctrl(']'), {5, 7}, {5, 6}},
        {ctrl(']'), {5, 1}, {4, 80}},  {ctrl(']'), {1, 1}, {1, 1}},
        {ctrl(']'), {5, 81}, {5, 80}}, {ctrl('^'), {5, 7}, {4, 7}},
        {ctrl('^'), {1, 7}, {1, 7}},   {ctrl('_'), {5, 7}, {6, 7}},
        {ctrl('_'), {24, 7}, {24, 7}}, {ctrl('_'), {25, 7}, {25, 7}},
        {ctrl('^'), {25, 7}, {25, 7}}, {ctrl(']'), {25, 1}, {25, 1}},
    };
    for (const Case& c : cases) {
        TextScreen screen = fresh_screen();
        screen.cursor_row = c.from.row;
        screen.cursor_column = c.from.column;
        put_char(screen, c.code);
        EXPECT_EQ(cursor(screen), c.to)
            << "code " << int(c.code) << " from " << c.from.row << "," << c.from.column;
    }
}

// The tab goes from column 3 to the next stop at 9, which leaves six blanks between b and c. The
// bell is only counted and takes up no cell.
TEST(TextScreen, TabWritesBlanksAndBellRings) {
    TextScreen screen = fresh_screen();
    put_text(screen, "ab\tc\a");
    EXPECT_EQ(row_text(screen, 1), "ab      c");
    EXPECT_EQ(screen.bells, 1);
}

// Bells refused forever between two flushes cannot overflow the count.
TEST(TextScreen, BellCountSaturates) {
    TextScreen screen = fresh_screen();
    // One below the maximum: the first bell reaches the limit, and the other two must leave it
    // there.
    screen.bells = std::numeric_limits<int>::max() - 1;
    put_text(screen, "\a\a\a");
    EXPECT_EQ(screen.bells, std::numeric_limits<int>::max());
}

// Codes with no control function are drawn, 0 included. The twelve of them fill columns 1 to 12
// and leave the cursor at 13.
TEST(TextScreen, OtherCodesBelow32AreGlyphs) {
    TextScreen screen = fresh_screen();
    const std::uint8_t glyphs[] = {0, 1, 2, 3, 4, 5, 6, 8, 14, 15, 20, 27};
    for (std::uint8_t code : glyphs)
        put_char(screen, code);
    for (std::size_t i = 0; i < std::size(glyphs); ++i) {
        EXPECT_EQ(cell_at(screen, 1, static_cast<int>(i) + 1).code, glyphs[i]);
    }
    EXPECT_EQ(cursor(screen), (Position{1, 13}));
}

// Compares whole cells, attributes included, so a block write cannot differ from single writes in
// colour either. The text has 51 characters, which puts the cursor at column 52.
TEST(TextScreen, BlockWriteMatchesWritingCharacterByCharacter) {
    TextScreen block = fresh_screen();
    TextScreen single = fresh_screen();
    set_colour(block, 15);
    set_colour(single, 15);
    put_text(block, "What is the word you would like written backwards? ");
    for (char c : std::string_view("What is the word you would like written backwards? ")) {
        put_char(single, static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(block.cells, single.cells);
    EXPECT_EQ(cursor(block), cursor(single));
    EXPECT_EQ(cursor(block), (Position{1, 52}));
}

TEST(LineEntryMode, ShowsControlCodesAsGlyphsAndHoldsBack255) {
    TextScreen screen = fresh_screen();
    screen.line_entry_mode = true;
    put_text(screen, "\x01\x07\x09\x1B");
    EXPECT_EQ(row_text(screen, 1), "\x01\x07\x09\x1B");
    EXPECT_EQ(screen.bells, 0);
    put_char(screen, 255);
    EXPECT_EQ(cursor(screen), (Position{1, 5}));  // held back
    // A second 255 writes the character 255 itself in column 5, so the next pair, 255 and 8, has a
    // cell to its left to blank.
    put_char(screen, 255);
    EXPECT_EQ(cell_at(screen, 1, 5).code, 255);
    put_char(screen, 255);
    put_char(screen, 8);  // after 255: blanks the cell to the left
    EXPECT_EQ(cursor(screen), (Position{1, 5}));
    EXPECT_EQ(cell_at(screen, 1, 5).code, 32);
    put_char(screen, 255);
    put_char(screen, 21);  // after 255: the key line
    EXPECT_TRUE(screen.key_line_shown);
    put_char(screen, 255);
    put_char(screen, 'x');  // after 255: no function, nothing
    EXPECT_EQ(cursor(screen), (Position{1, 5}));
    // The line end needs no 255 before it: 13 keeps its function in this mode, unlike 7 and 9,
    // which are drawn.
    put_char(screen, 13);
    EXPECT_EQ(cursor(screen), (Position{2, 1}));
}

// The labels stand 8 columns apart, so ten fit in 80 columns and five in 40. Drawing them uses the
// current colour but must not move the cursor, since the program's own output goes on from there.
TEST(KeyLine, ShowsTheLegendAndIsBlankedAtClose) {
    TextScreen screen = fresh_screen();
    set_colour(screen, 15);
    toggle_key_line(screen);
    EXPECT_EQ(row_text(screen, 25),
              "1       2       3       4       5       6       7       8       9       10");
    EXPECT_EQ(cell_at(screen, 25, 1).attribute, attribute::bright_white);
    EXPECT_EQ(cursor(screen), (Position{1, 1}));
    close_text_screen(screen);
    EXPECT_EQ(row_text(screen, 25), "");
    TextScreen narrow = fresh_screen({.columns = 40});
    toggle_key_line(narrow);
    EXPECT_EQ(row_text(narrow, 25), "1       2       3       4       5");
}

TEST(RedirectedStream, TakesBytesAndLeavesTheScreen) {
    TextScreen screen = fresh_screen({.output_redirected = true});
    // The explicit length is needed because the text holds a zero byte, where a plain string would
    // end. The 12 bytes also take in the literal's closing zero. Both zeros are dropped, and a
    // lone carriage return or line feed becomes the pair, which brings the result to 12 bytes
    // again.
    put_text(screen, std::string_view("ab\rc\nd\0e\x0B\x0C\x1C", 12));
    EXPECT_EQ(screen.stream_bytes, std::string_view("ab\r\nc\r\nde\x0B\x0C\x1C", 12));
    EXPECT_EQ(screen.stream_column, 2);
    EXPECT_EQ(cursor(screen), (Position{1, 1}));
    EXPECT_EQ(row_text(screen, 1), "");
}

// Echo never joins the redirected output: it goes to the screen while the input is the keyboard,
// and is dropped once the input is redirected too.
TEST(RedirectedStream, EchoGoesToTheScreenOrNowhere) {
    TextScreen screen = fresh_screen({.output_redirected = true});
    screen.echo_to_console = true;
    put_char(screen, 'a');
    EXPECT_EQ(row_text(screen, 1), "a");
    screen.input_redirected = true;
    put_char(screen, 'b');
    EXPECT_EQ(row_text(screen, 1), "a");
    EXPECT_EQ(screen.stream_bytes, "");
}

TEST(Colours, SetColourComputesTheAttributeAndRefusesOutOfRange) {
    struct Case {
        std::int16_t foreground;
        std::uint8_t attribute;
    };
    using namespace colour;
    // Numbers from 16 up are the colours 0 to 15 with blinking added: 20 is 16 + 4, blinking red,
    // and 31 is 16 + 15, blinking white.
    const Case accepted[] = {
        {0, attribute_of(black, black)}, {7, attribute::normal},
        {15, attribute::bright_white},   {16, attribute_of(black, black, true)},
        {20, attribute::blinking_red},   {31, attribute_of(white, black, true)}};
    for (const Case& c : accepted) {
        TextScreen screen = fresh_screen();
        set_colour(screen, c.foreground);
        EXPECT_EQ(screen.current_attribute, c.attribute);
        EXPECT_EQ(screen.clear_attribute, c.attribute);
    }
    // These lie just outside 0 to 31 on both sides, and 256 would pass for 0 if it were cut to a
    // byte before the range check.
    for (std::int16_t refused : {-1, 32, 256}) {
        TextScreen screen = fresh_screen();
        EXPECT_EQ(error_raised([&] { set_colour(screen, refused); }), error::illegal_function_call)
            << refused;
        // A refused colour must leave the earlier state whole, so the check has to come before
        // anything is stored.
        EXPECT_EQ(screen.current_attribute, attribute::normal);
        EXPECT_EQ(screen.foreground, 7);
    }
}

TEST(Colours, ClearBlanksEveryRowAndHomesTheCursor) {
    // Starts with a wrap pending, so the text lands on row 11, and the x written after the clear
    // shows that no pending wrap outlives it.
    TextScreen screen = fresh_screen({.cursor_row = 10, .cursor_column = 81});
    // Row 25 is outside the view and does not scroll, but a clear must blank it as well.
    cell_at(screen, 25, 3).code = 'k';
    put_text(screen, "old");
    set_colour(screen, 20);
    clear_screen(screen);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(row_text(screen, row), "");
        EXPECT_EQ(cell_at(screen, row, 40).attribute, attribute::blinking_red);
    }
    EXPECT_EQ(cursor(screen), (Position{1, 1}));
    EXPECT_EQ(screen.cleared, attribute::blinking_red)
        << "the clear passed on, for the terminal beyond the screen";
    put_char(screen, 'x');
    EXPECT_EQ(row_text(screen, 1), "x");
}

// A cell keeps the attribute it was written with; a new colour only applies to later writes.
TEST(Colours, DoNotRecolourWhatIsWritten) {
    TextScreen screen = fresh_screen();
    set_colour(screen, 15);
    put_text(screen, "ab");
    set_colour(screen, 20);
    put_text(screen, "c");
    EXPECT_EQ(cell_at(screen, 1, 2).attribute, attribute::bright_white);
    EXPECT_EQ(cell_at(screen, 1, 3).attribute, attribute::blinking_red);
}

// Every cell a history of writes changes lies in its row's changed span, and every row with
// a span in the changed rows: a display that draws only the spans shows the screen.
struct ChangeCase {
    const char* name;
    ScreenStart start;
};

::testing::AssertionResult spans_cover(const TextScreen& screen, const std::vector<Cell>& before) {
    for (int row = 1; row <= screen.height; ++row) {
        // A first column of 0 means the row has no span. Otherwise first and last are columns
        // counted from 1, both included.
        RowSpan span = screen.changed[static_cast<std::size_t>(row - 1)];
        bool in_rows = row >= screen.changed_top && row <= screen.changed_bottom;
        if (span.first > 0 && !in_rows) {
            return ::testing::AssertionFailure() << "row " << row << " outside the changed rows";
        }
        for (int column = 1; column <= screen.width; ++column) {
            // The saved cells lie row after row from index 0: on an 80-column screen, row 2,
            // column 3 is at 80 + 2 = 82.
            Cell was = before[static_cast<std::size_t>((row - 1) * screen.width + column - 1)];
            bool covered = span.first > 0 && column >= span.first && column <= span.last;
            // Only a missed change fails. A span wider than needed passes, as it costs extra
            // drawing but shows the right screen.
            if (!(cell_at(screen, row, column) == was) && !covered) {
                return ::testing::AssertionFailure()
                       << "cell " << row << "," << column << " changed outside its span";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ChangedSpans, CoverEveryCellARandomHistoryChanges) {
    const ChangeCase cases[] = {
        {"80x25", {}},
        {"40x25", {.columns = 40}},
        {"80x50", {.rows = 50}},
        {"started_on_the_last_row", {.cursor_row = 25, .cursor_column = 9}}};
    for (const ChangeCase& c : cases) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            // The generator is seeded from the loop, so the seed and step in a failure message are
            // enough to replay the history.
            std::mt19937 random(seed);
            auto below = [&random](int limit) {
                return std::uniform_int_distribution<int>(0, limit - 1)(random);
            };
            TextScreen screen = fresh_screen(c.start);
            std::vector<Cell> before(screen.cells.begin(), screen.cells.end());
            for (int step = 1; step <= 400; ++step) {
                // Draws of 6 to 11 fall to the default, so about half the steps write a single
                // byte of any value, control codes and 255 included.
                switch (below(12)) {
                    case 0:
                        toggle_key_line(screen);
                        break;
                    case 1:
                        screen.line_entry_mode = !screen.line_entry_mode;
                        break;
                    case 2:
                        set_colour(screen, static_cast<std::int16_t>(below(32)));
                        break;
                    case 3:
                        // Kept rare, about one step in 96, because a frame with a clear in it
                        // skips the span check.
                        if (below(8) == 0) clear_screen(screen);
                        break;
                    case 4:
                        put_text(screen,
                                 std::string(1 + below(30), static_cast<char>('a' + below(26))));
                        break;
                    case 5:
                        new_line(screen);
                        break;
                    default:
                        put_char(screen, static_cast<std::uint8_t>(below(256)));
                        break;
                }
                if (below(3) != 0) continue;  // changes gather over several steps
                // A clear may change any cell: a frame that was cleared says so itself.
                if (screen.cleared < 0) {
                    ASSERT_TRUE(spans_cover(screen, before))
                        << c.name << ", seed " << seed << ", step " << step;
                }
                // Starts the next frame. The spans, the clear mark and the saved cells have to be
                // renewed together: with an old copy, changes already forgotten would be reported
                // as uncovered.
                forget_changes(screen);
                screen.cleared = -1;
                before.assign(screen.cells.begin(), screen.cells.end());
                ASSERT_EQ(screen.changed_top, 0);
            }
        }
    }
}

}  // namespace
}  // namespace zorble
