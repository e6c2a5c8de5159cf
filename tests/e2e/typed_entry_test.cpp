// Typed sessions: standard input and output on the terminal, the word typed key by key
// (or pasted in one write), edited with the keys as an xterm sends them.
#include <gtest/gtest.h>

#include <cctype>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// The word as the program writes it: last character first, the case of A-Z and a-z swapped.
std::string backwards(std::string_view word) {
    // The word is turned round byte by byte, which suits ASCII only: a character of several UTF-8
    // bytes would come out torn. "HeLLo" gives "OllEh".
    std::string out;
    for (auto c = word.rbegin(); c != word.rend(); ++c) {
        // The ctype functions are undefined for negative values, which a plain char above 127 may
        // have, so the byte is made unsigned first.
        auto byte = static_cast<unsigned char>(*c);
        // The limit of 128 keeps the case swap to ASCII whatever the locale says of higher bytes.
        if (byte < 128 && std::islower(byte)) {
            out += static_cast<char>(std::toupper(byte));
        } else if (byte < 128 && std::isupper(byte)) {
            out += static_cast<char>(std::tolower(byte));
        } else {
            out += *c;
        }
    }
    return out;
}

// The prompt takes 51 columns, so the entry starts at column 52, and five letters bring the cursor
// to 57 and the coloured text to column 56.
TEST(TypedEntry, WritesTheWordBackwardsSixRowsBelowTheEntry) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    EXPECT_EQ(session.cursor().row, 1);
    EXPECT_EQ(session.cursor().column, 52);
    ASSERT_TRUE(session.type("HeLLo"));
    EXPECT_EQ(session.row_text(1), entry_row("HeLLo"));
    EXPECT_EQ(session.cursor().column, 57);
    expect_colours(session, 1, 1, 56, 15, false);
    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_hello_screen(session);
}

// The first column is 40 less half the word's length, a half going to the even neighbour. One
// letter gives 39.5 and so 40, three give 38.5 and so 38, five give 37.5 and so 38, eight give 36
// exactly.
TEST(TypedEntry, CentresTheWordWithTiesToTheEvenColumn) {
    struct Case {
        std::string typed;
        int column;
        std::string written;
    };
    // The length that counts is that of the text taken, not of the keys typed. Blanks around an
    // unquoted word are dropped, so "  hello  " is centred as five letters; quotes are dropped
    // too, but keep the blanks and the comma inside them, so the quoted hi is centred as six
    // characters and starts at column 37.
    const Case cases[] = {
        {.typed = "", .column = 40, .written = ""},
        {.typed = "a", .column = 40, .written = "A"},
        {.typed = "abc", .column = 38, .written = "CBA"},
        {.typed = "abcde", .column = 38, .written = "EDCBA"},
        {.typed = "Abc-123!", .column = 36, .written = "!321-CBa"},
        {.typed = "Mississippi", .column = 34, .written = "IPPISSISSIm"},
        {.typed = "  hello  ", .column = 38, .written = "OLLEH"},
        {.typed = "\"a,b\"", .column = 38, .written = "B,A"},
        {.typed = "hello world", .column = 34, .written = "DLROW OLLEH"},
        {.typed = "\"  hi  \"", .column = 37, .written = "  IH  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        PtySession session(program_on_terminal());
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type(c.typed));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        // The word comes seven rows below the row the cursor is on at Enter, here 1 + 7 = 8. The
        // other tests' rows follow from the same sum.
        EXPECT_TRUE(session.row_reads(8, word_row(c.column, c.written)));
        EXPECT_EQ(session.cursor().row, 9);
        EXPECT_EQ(session.cursor().column, 1);
        expect_clean_end(session);
    }
}

// The last letter lands in column 80 and the cursor goes on to row 2 at once, although no letter
// stands there. The word is placed from that row: 2 + 7 = 9, with row 8 left empty. Its column is
// 40 - 14.5 = 25.5, to the even 26.
TEST(TypedEntry, EntryReachingColumn80MovesTheWordDownOneRow) {
    const std::string word = "abcdefghijklmnopqrstuvwxyzABC";  // 51 + 29 = 80 columns
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type(word));
    EXPECT_EQ(session.row_text(1), prompt + word);
    EXPECT_EQ(session.cursor().row, 2);
    EXPECT_EQ(session.cursor().column, 1);
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(8), "");
    EXPECT_TRUE(session.row_reads(9, word_row(26, backwards(word))));
    EXPECT_EQ(session.cursor().row, 10);
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(TypedEntry, EnterInsideTheTextTakesTheWholeLineAndGoesOnFromTheCursorRow) {
    const std::string word = "abcdefghijklmnopqrstuvwxyzABCD";  // the entry ends on row 2
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type(word));
    // Home takes the cursor back to row 1 while the thirtieth letter stays on row 2. Enter then
    // counts from row 1, so the word is on row 8 and not on 9, yet it has all thirty letters.
    ASSERT_TRUE(session.press(keys::home));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    // The prompt leaves 80 - 51 = 29 columns on the first row; what is beyond them runs onto the
    // second.
    EXPECT_EQ(session.row_text(1), prompt + word.substr(0, 29));
    EXPECT_EQ(session.row_text(2), word.substr(29));
    EXPECT_TRUE(session.row_reads(8, word_row(25, backwards(word))));
    EXPECT_EQ(session.row_text(9), "");
    expect_clean_end(session);
}

TEST(TypedEntry, WordFillingItsRowPutsTheShellOnTheNextRow) {
    const std::string word = repeated("abcdefghij", 8);
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type(word));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    // Of the 80 letters 29 are on row 1 and 51 on row 2, so Enter is pressed on row 2 and the word
    // fills row 9 from column 1 to 80.
    EXPECT_TRUE(session.row_reads(9, repeated("JIHGFEDCBA", 8)));
    expect_clean_end(session);
    EXPECT_EQ(session.cursor().row, 10);  // the pending wrap becomes the next row
    EXPECT_EQ(session.cursor().column, 1);
    // The shell's next output goes on at the next row and overwrites nothing.
    session.write_to_screen("$ ");
    EXPECT_TRUE(session.row_reads(9, repeated("JIHGFEDCBA", 8)));
    EXPECT_EQ(session.row_text(10), "$");
}

TEST(TypedEntry, TypedUnicodeCharactersComeBackAsTheirGlyphs) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("\u00e9a\u00df"));  // CP437 130, a, 225
    EXPECT_EQ(session.row_text(1), entry_row("\u00e9a\u00df"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    // Only the a changes case; the other two glyphs come back as typed. The expected text is
    // spelled out because backwards() would tear their two-byte forms.
    EXPECT_TRUE(session.row_reads(8, word_row(38, "\u00dfA\u00e9")));
    EXPECT_EQ(session.cursor().row, 9);
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

// A typed glyph whose code is a control code is entered only where the line editor enters
// that code as text (the smiley, code 1); the heart, code 3, is refused, never Ctrl+C.
TEST(TypedEntry, TypedGlyphsOfControlCodesAreEnteredAsTheLineEditorEntersThem) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("\u263a"));  // CP437 1
    // The count is taken after the smiley, so the one bell more can only be the heart's.
    int bells = session.bells();
    ASSERT_TRUE(session.press("\u2665"));  // CP437 3
    EXPECT_EQ(session.bells(), bells + 1);
    EXPECT_EQ(session.row_text(1), entry_row("\u263a"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(40, "\u263a")));
    expect_clean_end(session);
}

TEST(TypedEntry, RefusedLineIsAnsweredAndAskedAgain) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    // Without quotes the comma makes the line one that is refused; the same text in quotes is
    // taken as a word in the centring test.
    ASSERT_TRUE(session.type("a,b"));
    session.send(keys::enter);
    // The answer comes on row 3, after an empty row, and the prompt is written anew on row 4,
    // which is where the second entry is awaited.
    ASSERT_TRUE(wait_for_entry(session, 4));
    EXPECT_EQ(session.row_text(1), entry_row("a,b"));
    EXPECT_EQ(session.row_text(2), "");
    EXPECT_EQ(session.row_text(3), "Redo from start");
    expect_colours(session, 3, 1, 15, 15, false);
    EXPECT_EQ(session.cursor().row, 4);
    EXPECT_EQ(session.cursor().column, 52);

    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(4), entry_row("HeLLo"));
    // These are the six empty rows between the second entry and its word, which counts from the
    // new prompt's row: 4 + 7 = 11.
    for (int row = 5; row <= 10; ++row)
        EXPECT_EQ(session.row_text(row), "") << row;
    EXPECT_TRUE(session.row_reads(11, word_row(38, "OllEh")));
    expect_clean_end(session);
}

// Centring 100 letters would give column 40 - 50 = -10, so the word starts at column 1 instead.
// The entry has 29 letters on row 1 and 71 on row 2, which leaves the cursor at column 72; the
// word has 80 on row 9 and 20 on row 10.
TEST(TypedEntry, WordOf100CharactersStartsAtColumn1AndRunsOntoTheNextRow) {
    const std::string word = repeated("abcdefghij", 10);
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type(word));
    EXPECT_EQ(session.cursor().row, 2);
    EXPECT_EQ(session.cursor().column, 72);
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(1), prompt + word.substr(0, 29));
    EXPECT_EQ(session.row_text(2), word.substr(29));
    EXPECT_TRUE(session.row_reads(9, repeated("JIHGFEDCBA", 8)));
    EXPECT_EQ(session.row_text(10), repeated("JIHGFEDCBA", 2));
    expect_colours(session, 10, 1, 20, 4, true);
    EXPECT_EQ(session.cursor().row, 11);
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

// The echoed entry, read back from the rows after the prompt.
std::string echoed_entry(const PtySession& session, int last_row) {
    // A first row shorter than the prompt would make substr throw. Rows read back without their
    // trailing blanks, so the joined text is exact only for an entry with no blank at the end of a
    // row, as with these letters.
    std::string entry = session.row_text(1).substr(prompt.size());
    for (int row = 2; row <= last_row; ++row)
        entry += session.row_text(row);
    return entry;
}

TEST(TypedEntry, PasteOf300CharactersKeepsWholeGroupsUpTo255AndSoundsTheBell) {
    const std::string paste = repeated("abcdefghijklmnopqrstuvwxyz", 12).substr(0, 300);
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    // The size before the paste lets the wait below tell output caused by the paste from what the
    // prompt had already sent.
    size_t before = session.received().size();
    session.send(paste);
    ASSERT_TRUE(session.wait_until([&] {
        return session.received().size() > before && session.bells() > 0 &&
               session.ready_for_keys();
    }));
    // Keys are taken in order: once Home has moved the cursor, the whole paste is in.
    session.send(keys::home);
    ASSERT_TRUE(session.wait_until([&] {
        return session.ready_for_keys() && session.cursor().row == 1 &&
               session.cursor().column == 52;
    }));

    // A paste is typing: its characters are entered in groups of up to sixteen, and a group
    // that would make the line longer than 255 is refused whole (one bell each). So at least
    // the first 240 are kept, and later groups only where they still fit.
    std::string entry = echoed_entry(session, 4);
    // Fifteen groups of sixteen make 240; a sixteenth full one would make 256, one too many. How
    // the rest is cut into groups is not fixed, so the length is checked as a range.
    EXPECT_GE(entry.size(), 240u);
    EXPECT_LE(entry.size(), 255u);
    // Past 240 a refused group may be followed by a shorter one that fits, so the kept text need
    // not be an unbroken start of the paste. From here on the expected word is made from the
    // echoed entry.
    EXPECT_EQ(entry.substr(0, 240), paste.substr(0, 240));
    // Home left the cursor on row 1, from which Enter would put the word on row 8, over the
    // entry's own rows. End brings it back to row 4, so the word starts on row 11.
    ASSERT_TRUE(session.press(keys::end));
    ASSERT_TRUE(enter_and_wait_for_end(session));

    const std::string written = backwards(entry);
    EXPECT_TRUE(session.row_reads(11, written.substr(0, 80)));
    EXPECT_EQ(session.row_text(12), written.substr(80, 80));
    EXPECT_EQ(session.row_text(13), written.substr(160, 80));
    // At most 15 characters are left here. With exactly 240 kept, substr(240) is the empty string
    // and the row must be empty.
    EXPECT_EQ(session.row_text(14), written.substr(240));
    expect_clean_end(session);
}

TEST(TypedEntry, FullLineRefusesAGroupWholeButTakesSingleKeysUpTo255) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    // 250 letters are 29 + 80 + 80 + 61 over four rows, so the cursor waits at column 62 of row 4.
    // Fifteen groups of sixteen and one of ten all fit, hence no bell.
    session.send(repeated("a", 250));
    ASSERT_TRUE(session.wait_until([&] {
        return session.ready_for_keys() && session.cursor().row == 4 &&
               session.cursor().column == 62;
    }));
    EXPECT_EQ(session.bells(), 0);

    session.send("bcdefg");  // six typed ahead at once: refused whole, one bell
    ASSERT_TRUE(
        session.wait_until([&] { return session.bells() == 1 && session.ready_for_keys(); }));
    // 250 + 6 = 256 is over the limit, so not even the five letters that had room were entered.
    EXPECT_EQ(session.row_text(4), repeated("a", 61));

    ASSERT_TRUE(session.type("bcdefg"));  // one at a time: five fit
    // The sixth letter, g, finds the line at 255 and sounds the second bell.
    EXPECT_EQ(session.bells(), 2);
    EXPECT_EQ(session.row_text(4), repeated("a", 61) + "bcdef");
    ASSERT_TRUE(enter_and_wait_for_end(session));

    // The g was refused, so the word begins with F. Its 255 characters are 5 + 75 on row 11, 80 on
    // each of the next two rows and 15 on row 14.
    EXPECT_TRUE(session.row_reads(11, "FEDCB" + repeated("A", 75)));
    EXPECT_EQ(session.row_text(12), repeated("A", 80));
    EXPECT_EQ(session.row_text(13), repeated("A", 80));
    EXPECT_EQ(session.row_text(14), repeated("A", 15));
    EXPECT_EQ(session.cursor().row, 15);
    EXPECT_EQ(session.cursor().column, 1);
    expect_clean_end(session);
}

TEST(TypedEntry, EditingKeysChangeTheLine) {
    using namespace keys;
    struct Case {
        const char* what;
        std::vector<std::string_view> keys;
        std::string line;
        // Where the written word starts, by the length of the edited line and not the number of
        // keys.
        int column;
        std::string written;
    };
    // In the first case two Lefts put the cursor on the second L, Backspace takes the first one
    // away, and X overwrites the L now under the cursor: HeLLo, HeLo, HeXo. In the last, insert
    // mode outlives Backspace, so after abc has become ac the X goes in before the c. Tab stops
    // count from the start of the entry, not of the screen: six blanks after ab put the c in the
    // ninth place.
    const Case cases[] = {
        {.what = "Left, Left, Backspace, then overwrite",
         .keys = {"H", "e", "L", "L", "o", left, left, backspace, "X"},
         .line = "HeXo",
         .column = 38,
         .written = "OxEh"},
        {.what = "Home, then overwrite",
         .keys = {"H", "e", "L", "L", "o", home, "a", "b"},
         .line = "abLLo",
         .column = 38,
         .written = "OllBA"},
        {.what = "Ins, then insert",
         .keys = {"H", "e", "L", "L", "o", home, insert, "a", "b"},
         .line = "abHeLLo",
         .column = 36,
         .written = "OllEhBA"},
        {.what = "End after Home",
         .keys = {"H", "e", "L", "L", "o", home, end, "!"},
         .line = "HeLLo!",
         .column = 37,
         .written = "!OllEh"},
        {.what = "Esc erases the line",
         .keys = {"a", "b", "c", escape, "H", "e", "L", "L", "o"},
         .line = "HeLLo",
         .column = 38,
         .written = "OllEh"},
        {.what = "Ctrl+U erases the line",
         .keys = {"a", "b", "c", ctrl_u, "H", "i"},
         .line = "Hi",
         .column = 39,
         .written = "Ih"},
        {.what = "Del under the cursor",
         .keys = {"H", "e", "L", "L", "o", home, del},
         .line = "eLLo",
         .column = 38,
         .written = "OllE"},
        {.what = "Backspace at the start deletes under the cursor",
         .keys = {"a", "b", "c", home, backspace},
         .line = "bc",
         .column = 39,
         .written = "CB"},
        {.what = "Ctrl+Left to the start of the word",
         .keys = {"h", "e", "l", "l", "o", " ", "w", "o", "r", "l", "d", ctrl_left, "X"},
         .line = "hello Xorld",
         .column = 34,
         .written = "DLROx OLLEH"},
        {.what = "Ctrl+Right to the next word",
         .keys = {"a", "b", " ", "c", "d", home, ctrl_right, "X"},
         .line = "ab Xd",
         .column = 38,
         .written = "Dx BA"},
        {.what = "Ctrl+End erases to the end",
         .keys = {"H", "e", "L", "L", "o", left, left, ctrl_end},
         .line = "HeL",
         .column = 38,
         .written = "lEh"},
        {.what = "Tab to the next stop",
         .keys = {"a", "b", tab, "c"},
         .line = "ab      c",
         .column = 36,
         .written = "C      BA"},
        {.what = "Right at the end adds a blank",
         .keys = {"a", "b", right, "c"},
         .line = "ab c",
         .column = 38,
         .written = "C BA"},
        {.what = "Left switches insert off",
         .keys = {"a", "b", "c", insert, left, "X"},
         .line = "abX",
         .column = 38,
         .written = "xBA"},
        {.what = "Backspace keeps insert on",
         .keys = {"a", "b", "c", left, insert, backspace, "X"},
         .line = "aXc",
         .column = 38,
         .written = "CxA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(program_on_terminal());
        ASSERT_TRUE(wait_for_entry(session));
        // Each key must have been dealt with before the next is sent, so a key's escape sequence
        // is not run together with the one after it.
        for (std::string_view key : c.keys) {
            ASSERT_TRUE(session.press(key));
        }
        EXPECT_TRUE(session.row_reads(1, entry_row(c.line)));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        // The line is read again after Enter, which must leave the edited entry on the screen as
        // it was.
        EXPECT_EQ(session.row_text(1), entry_row(c.line));
        EXPECT_TRUE(session.row_reads(8, word_row(c.column, c.written)));
        // Each of these keys does something, even Backspace at the start of the line, so none may
        // be refused with a bell.
        EXPECT_EQ(session.bells(), 0);
        expect_clean_end(session);
    }
}

TEST(TypedEntry, CursorShapeShowsOverwriteAndInsertModeSteadyAndGivesTheOwnShapeBack) {
    struct Case {
        const char* before;  // what the shell set before the start
        int shape;
        bool blinking;
    };
    // The steady underline is also the shape of overwrite mode, so that case alone could not show
    // that a shape was given back. The bar belongs to neither mode, and the blinking block differs
    // from insert mode's block by its blinking.
    const Case cases[] = {
        {.before = "", .shape = VTERM_PROP_CURSORSHAPE_BLOCK, .blinking = true},
        {.before = "\x1b[4 q", .shape = VTERM_PROP_CURSORSHAPE_UNDERLINE, .blinking = false},
        {.before = "\x1b[6 q", .shape = VTERM_PROP_CURSORSHAPE_BAR_LEFT, .blinking = false},
    };
    for (const Case& c : cases) {
        PtySession session(program_after_output(c.before));
        ASSERT_TRUE(wait_for_entry(session));
        EXPECT_EQ(session.cursor().shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
        EXPECT_FALSE(session.cursor().blinking);
        ASSERT_TRUE(session.press(keys::insert));
        EXPECT_EQ(session.cursor().shape, VTERM_PROP_CURSORSHAPE_BLOCK);
        EXPECT_FALSE(session.cursor().blinking);
        // The line is empty and Left has nowhere to go, but it still switches insert off. The
        // program's last own shape is thus the steady underline when Enter is pressed.
        ASSERT_TRUE(session.press(keys::left));  // at the start: the mode
        EXPECT_EQ(session.cursor().shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
        ASSERT_TRUE(enter_and_wait_for_end(session));
        EXPECT_EQ(session.cursor().shape, c.shape) << printable(c.before);
        EXPECT_EQ(session.cursor().blinking, c.blinking) << printable(c.before);
        expect_clean_end(session);
    }
}

TEST(TypedEntry, RefusedKeysSoundTheBellAndLeaveTheLine) {
    PtySession session(program_on_terminal());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("ab"));
    for (std::string_view key :
         {"\x1b[A", "\x1b[B", "\x1b[5~", "\x07"}) {  // Up, Down, PgUp, Ctrl+G
        // The count is taken anew for each key, so a key that rings twice or not at all is named
        // by its own failure.
        int bells = session.bells();
        ASSERT_TRUE(session.press(key));
        EXPECT_EQ(session.bells(), bells + 1) << printable(key);
    }
    EXPECT_EQ(session.row_text(1), entry_row("ab"));
    // Column 54 is 52 + 2: the refused keys have not moved the cursor either.
    EXPECT_EQ(session.cursor().column, 54);
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_EQ(session.row_text(8), word_row(39, "BA"));
    expect_clean_end(session);
}

}  // namespace
}  // namespace zorble
