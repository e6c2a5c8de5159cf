/*
 * Checks where print_item and tab_to put their output, both on the screen and on a redirected
 * stream. On the screen, column 81 means that column 80 has been filled and the move to the next
 * row is still pending; many cases turn on that state. A stream has no cells, so its tests compare
 * the bytes written and the column counted for it.
 */
#include "console/printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "console/screen_fixture.h"

namespace zorble {
namespace {

using testing::cursor;
using testing::fresh_screen;
using testing::Position;
using testing::row_text;

// GoogleTest builds a new fixture for each test, so no text carries over from one to the next. The
// storage is prepared in SetUp, before the first item is printed.
struct Printing : ::testing::Test {
    std::unique_ptr<TextStorage> storage = std::make_unique<TextStorage>();
    void SetUp() override { prepare_text_storage(*storage); }
    void print(TextScreen& screen, std::string_view text, Ending ending = Ending::no_line_end) {
        print_item(screen, *storage, constant_text(text), ending);
    }
};

TEST_F(Printing, FitRuleOnTheScreen) {
    struct Case {
        int column;
        std::string_view item;
        Position after;
    };
    // An item starts on a new line when it would run past column 80. From column 76, abcde ends on
    // column 80 and stays; abcdef needs column 81, so it moves to row 6 and ends with the cursor
    // on column 7. The 82 characters from column 1 get no line end first: they fill row 5 and
    // wrap, leaving xy on row 6.
    const Case cases[] = {
        {1, "", {5, 1}},
        {40, "", {5, 40}},
        {81, "", {5, 81}},       // an empty item never gets the line end
        {81, "x", {6, 2}},       // the line end first, then column 1
        {76, "abcde", {5, 81}},  // exactly reaches column 80: stays, wrap pending
        {76, "abcdef", {6, 7}},  // does not fit: a new line first
        {1,
         std::string_view("0123456789012345678901234567890123456789"
                          "0123456789012345678901234567890123456789xy"),
         {6, 3}},
    };
    for (const Case& c : cases) {
        TextScreen screen = fresh_screen({.cursor_row = 5, .cursor_column = c.column});
        // Writing a character into column 80 brings about the pending wrap as real output does.
        if (c.column == 81) {
            screen.cursor_column = 80;
            put_char(screen, '.');
        }
        print(screen, c.item);
        EXPECT_EQ(cursor(screen), c.after) << c.column << " " << c.item;
    }
}

// A screen opened on row H scrolls its view once, at the first output that reaches it;
// an empty item with no line end is no output at all, wherever the cursor stands.
TEST_F(Printing, EmptyItemLeavesAScreenOpenedOnTheKeyLineUnscrolled) {
    const int columns[] = {1, 10, 80, 81};
    for (int column : columns) {
        SCOPED_TRACE(column);
        // The screen is opened on a real column, and 81 is set by hand below. Writing a character
        // to get there would itself be the first output and use up the scroll under test.
        TextScreen screen = fresh_screen({.cursor_row = 25, .cursor_column = std::min(column, 80)});
        // The marks show any scroll: if the view moved up by one row, B would stand on row 1.
        cell_at(screen, 1, 1).code = 'A';
        cell_at(screen, 2, 1).code = 'B';
        screen.cursor_column = column;
        const TextScreen before = screen;
        print(screen, "");
        put_text(screen, "");
        EXPECT_EQ(row_text(screen, 1), "A");
        EXPECT_EQ(row_text(screen, 2), "B");
        EXPECT_EQ(cursor(screen), cursor(before));
        EXPECT_TRUE(screen.scroll_at_first_use);
        EXPECT_EQ(screen.scrolled.count, 0);

        print(screen, "x");  // the first real output still scrolls
        EXPECT_FALSE(screen.scroll_at_first_use);
        EXPECT_NE(row_text(screen, 1), "A");
    }
}

// The pending wrap and the requested line end must not add up: the cursor goes to row 6, not row
// 7.
TEST_F(Printing, EmptyItemWithLineEndIsOneLineEnd) {
    TextScreen screen = fresh_screen({.cursor_row = 5, .cursor_column = 81});
    screen.cursor_column = 81;
    print(screen, "", Ending::line_end);
    EXPECT_EQ(cursor(screen), (Position{6, 1}));
}

TEST_F(Printing, OneCharacterItemsOnTheScreenAndOnTheStream) {
    TextScreen screen = fresh_screen();
    TextScreen stream = fresh_screen({.output_redirected = true});
    for (int i = 0; i < 255; ++i) {
        print(screen, "z");
        print(stream, "z");
    }
    // 255 characters are three rows of 80 and 15 more. On the stream the line end comes with the
    // item that follows a full line, so the last 15 have none after them.
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(row_text(screen, row), std::string(80, 'z'));
    EXPECT_EQ(row_text(screen, 4), std::string(15, 'z'));
    EXPECT_EQ(cursor(screen), (Position{4, 16}));
    std::string line(80, 'z');
    EXPECT_EQ(stream.stream_bytes,
              line + "\r\n" + line + "\r\n" + line + "\r\n" + std::string(15, 'z'));
}

TEST_F(Printing, OnTheStreamEveryItemPastTheEdgeGetsTheLineEnd) {
    TextScreen stream = fresh_screen({.output_redirected = true});
    // A single put_text may run past column 80 on the stream without a break. The next item gets
    // the line end even though it is empty, whereas on the screen an empty item at column 81
    // changes nothing.
    put_text(stream, std::string(85, 'a'));
    print(stream, "");
    EXPECT_EQ(stream.stream_bytes, std::string(85, 'a') + "\r\n");
    EXPECT_EQ(stream.stream_column, 1);
}

TEST_F(Printing, ReleasesAnIntermediateItem) {
    TextScreen screen = fresh_screen();
    for (int i = 0; i < 100; ++i) {
        // Each pass makes a new text in the storage, and print_item has to release it, since
        // nothing here does.
        print_item(screen, *storage, make_text(*storage, "ab"), Ending::no_line_end);
    }
    EXPECT_EQ(row_text(screen, 1).substr(0, 4), "abab");  // 100 items, never error 16
}

TEST_F(Printing, TabToMovesToTheColumn) {
    struct Case {
        int from;
        std::int16_t column;
        Position after;
        int blanks_before;
    };
    // Columns below 1 count as 1, and those above 80 start over: 81 becomes 1 and 121 becomes 41.
    // A target left of the cursor is reached on the next row, so from 10 to 5 ends on row 6 behind
    // 4 blanks.
    const Case cases[] = {
        {1, 0, {5, 1}, 0},  {1, 1, {5, 1}, 0},     {1, -7, {5, 1}, 0},
        {1, 81, {5, 1}, 0}, {1, 40, {5, 40}, 39},  {10, 10, {5, 10}, 0},
        {10, 5, {6, 5}, 4}, {1, 121, {5, 41}, 40}, {81, 80, {6, 80}, 79},
    };
    for (const Case& c : cases) {
        TextScreen screen = fresh_screen({.cursor_row = 5});
        screen.cursor_column = c.from;
        screen.current_attribute = attribute::blinking_red;
        tab_to(screen, c.column);
        EXPECT_EQ(cursor(screen), c.after) << c.from << " -> " << c.column;
        // The cells passed over must really be written, in the current attribute; moving the
        // cursor alone would leave their old one.
        for (int column = 1; column <= c.blanks_before; ++column) {
            EXPECT_EQ(cell_at(screen, c.after.row, column).attribute, attribute::blinking_red);
        }
    }
}

TEST_F(Printing, TabToOnTheStreamUsesTheStreamColumn) {
    TextScreen stream = fresh_screen({.output_redirected = true});
    put_text(stream, "abc");
    // After abc the stream stands at column 4, so two blanks lead to column 6. Column 2 is then
    // behind it and takes a line end and one blank.
    tab_to(stream, 6);
    tab_to(stream, 2);
    EXPECT_EQ(stream.stream_bytes, "abc  \r\n ");
    EXPECT_EQ(stream.stream_column, 2);
}

}  // namespace
}  // namespace zorble
