#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "tests/platform/renderer_emulator.h"

namespace zorble {
namespace {

const std::string prompt = "What is the word you would like written backwards? ";

TerminalTraits xterm(int rows = 25, int columns = 80) {
    return {.utf8 = true, .bce = true, .rows = rows, .columns = columns};
}

bool contains(const std::string& bytes, const std::string& part) {
    return bytes.find(part) != std::string::npos;
}

int count(const std::string& bytes, const std::string& part) {
    int found = 0;
    for (std::size_t at = bytes.find(part); at != std::string::npos;
         at = bytes.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Bright white, the screen cleared, the prompt, the cursor shown waiting for a key.
void ask_for_word(Model& model) {
    model.attribute = 15;
    model.clear();
    model.write(prompt);
    model.cursor = CursorShape::overwrite;
}

// After Enter: a line end, six empty rows, the word centred in blinking red.
void write_word_backwards(Model& model, const std::string& word) {
    model.cursor = CursorShape::hidden;
    for (int line = 0; line < 7; ++line)
        model.new_line();
    model.attribute = 132;
    int centre = (80 - static_cast<int>(word.size())) / 2 + 1;
    while (model.column < centre)
        model.write(' ');
    model.write(word);
    model.attribute = 15;
}

TEST(RendererStart, SetsUpTheTerminalAndSendsNothingForAnUnchangedFrame) {
    for (bool kitty_keys : {false, true}) {
        Renderer renderer;
        Model model;
        TerminalTraits traits = xterm();
        traits.kitty_keys = kitty_keys;
        std::string setup;
        renderer_start(renderer, traits, model.frame(), setup);
        EXPECT_EQ(setup, std::string("\x1b[?1036s\x1b[?1036h\x1b[?7l") +
                             (kitty_keys ? "\x1b[>1u" : "") + "\x1b[?25l");
        std::string unchanged;
        render_frame(renderer, model.frame(), unchanged);
        EXPECT_EQ(unchanged, "");
    }
}

// A terminal known by a terminfo entry with cursor addressing and little else: no rmam, no
// csr, no ech, hpa or indn, no bce.
TerminalTraits entry_alone(int rows = 25, int columns = 80) {
    return {.bce = false,
            .rows = rows,
            .columns = columns,
            .autowrap_off = false,
            .scroll_region = false,
            .moves_to_column = false,
            .scrolls_by_count = false};
}

struct SessionCase {
    const char* name;
    TerminalTraits traits;
};

void PrintTo(const SessionCase& c, std::ostream* out) {
    *out << c.name;
}

class WordSession : public ::testing::TestWithParam<SessionCase> {};

// The whole program's screen: every frame, and the final one, as the model has it.
TEST_P(WordSession, ShowsEveryFrame) {
    Session session(GetParam().traits);
    ask_for_word(session.model);
    session.frame();
    ASSERT_TRUE(shows(session));
    for (char key : std::string("HeLLo")) {
        session.model.write(key);
        session.frame();
        ASSERT_TRUE(shows(session)) << "after " << key;
    }
    write_word_backwards(session.model, "OllEh");
    session.final();
    EXPECT_TRUE(shows_cells(session.emulator, session.model.frame(), session.renderer));
    EXPECT_TRUE(session.emulator.cursor_visible);
    session.emulator.feed(session.fresh_line);
    Position fresh_line{session.model.row - session.renderer.window_top + 1, 1};
    EXPECT_EQ(session.emulator.cursor(), fresh_line);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, WordSession,
    ::testing::Values(
        SessionCase{"xterm", xterm()}, SessionCase{"without_bce", {.bce = false}},
        SessionCase{"not_utf8", {.utf8 = false}},
        SessionCase{"linux_console", {.linux_console = true, .erase_keeps_bold = false}},
        SessionCase{"rows_24", xterm(24, 80)}, SessionCase{"wide_and_tall", xterm(30, 100)},
        SessionCase{"narrow", {.bce = false, .rows = 20, .columns = 60}},
        SessionCase{"direct_colour", {.direct_colour = true}},
        SessionCase{"cursor_in_cell", {.cursor_colour = false, .cursor_in_cell = true}},
        SessionCase{"by_its_entry_alone", entry_alone()}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Renderer, TypedKeyIsTheGlyphAlone) {
    Session session(xterm());
    ask_for_word(session.model);
    session.frame();
    session.model.write('H');
    EXPECT_EQ(session.frame(), "H");
    session.model.write(130);
    EXPECT_EQ(session.frame(), "\xc3\xa9");
}

TEST(Renderer, ClearWithBackgroundEraseIsOneErase) {
    Session session(xterm());
    session.model.attribute = 15;
    session.model.clear();
    std::string bytes = session.frame();
    EXPECT_TRUE(contains(bytes, "\x1b[2J"));
    EXPECT_FALSE(contains(bytes, " "));
    EXPECT_TRUE(shows(session));
}

TEST(Renderer, CentringBlanksCostAMoveNotBlanks) {
    Session session(xterm());
    ask_for_word(session.model);
    session.frame();
    session.model.write("HeLLo");
    session.frame();
    write_word_backwards(session.model, "OllEh");
    std::string bytes = session.frame();
    EXPECT_FALSE(contains(bytes, " "));
    EXPECT_TRUE(contains(bytes, "\x1b[0;31;40;5mOllEh"));
    EXPECT_TRUE(shows(session));
}

TEST(Renderer, AttributeChangesSendTheWholeAttribute) {
    Session session(xterm());
    session.model.attribute = 15;
    session.model.write('A');
    session.model.attribute = 0x9e;  // blinking yellow on blue
    session.model.write('B');
    session.model.attribute = 0x61;  // blue on brown
    session.model.write('C');
    std::string bytes = session.frame();
    EXPECT_TRUE(contains(bytes, "\x1b[0;97;40mA\x1b[0;93;44;5mB\x1b[0;34;43mC"));
    EXPECT_TRUE(shows(session));
}

// What the terminal had at start stays where the program never drew, and goes where it
// cleared, even though the model took those cells for blanks.
TEST(Renderer, RepaintsOnlyWhatTheProgramChanged) {
    Session session(xterm());
    session.emulator.feed("\x1b[H$ ls\r\nnotes.txt  zorble\x1b[12;5Hold text\x1b[23;1Hshell");
    session.model.write("Hi");
    session.frame();
    EXPECT_EQ(session.emulator.glyph({1, 1}), U'H');
    EXPECT_EQ(session.emulator.glyph({2, 1}), U'n');
    EXPECT_EQ(session.emulator.glyph({12, 5}), U'o');

    for (int row = 1; row <= 20; ++row) {
        for (int column = 1; column <= 80; ++column)
            session.model.at(row, column) = {32, 0x17};
    }
    session.frame();
    EXPECT_EQ(session.emulator.glyph({2, 1}), U' ');
    EXPECT_EQ(session.emulator.background({12, 5}), palette_index(1));
    EXPECT_EQ(session.emulator.glyph({23, 1}), U's');

    session.model.attribute = 15;
    session.model.clear();
    session.frame();
    EXPECT_TRUE(shows(session));
}

TEST(Renderer, BlanksOfOneBackgroundLookAlike) {
    Session session(xterm());
    session.model.attribute = 15;
    session.model.clear();
    session.frame();
    session.model.at(5, 5) = {0, 7};
    session.model.at(5, 6) = {32, 0x8c};
    EXPECT_EQ(session.frame(), "");
    session.model.at(5, 7) = {32, 0x1f};
    EXPECT_NE(session.frame(), "");
    session.model.at(5, 8) = {255, 15};
    EXPECT_TRUE(contains(session.frame(), "\xc2\xa0"));
    EXPECT_TRUE(shows(session));
}

class EveryCode : public ::testing::TestWithParam<bool> {};

TEST_P(EveryCode, ShowsItsGlyphAndNoControlCode) {
    TerminalTraits traits = xterm();
    traits.utf8 = GetParam();
    Session session(traits);
    for (int code = 0; code < 256; ++code) {
        session.model.at(2 + code / 64, 1 + code % 64) = {static_cast<std::uint8_t>(code),
                                                          static_cast<std::uint8_t>(code ^ 0x5a)};
    }
    std::string bytes = session.frame();
    EXPECT_TRUE(only_expected_controls(bytes, traits.utf8));
    EXPECT_TRUE(shows(session));
}

INSTANTIATE_TEST_SUITE_P(Locales, EveryCode, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "utf8" : "not_utf8"; });

TEST(Renderer, PendingWrapShowsTheCursorInTheLastColumn) {
    Session session(xterm());
    ask_for_word(session.model);
    while (session.model.column <= 80)
        session.model.write('x');
    session.frame();
    EXPECT_EQ(session.model.column, 81);
    EXPECT_TRUE(shows(session));
    session.model.write('y');
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_EQ(session.emulator.glyph({2, 1}), U'y');
}

struct ScrollCase {
    int count;
    bool bce;
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
    *out << "by " << c.count << (c.bce ? " with bce" : " without bce");
}

class ViewScroll : public ::testing::TestWithParam<ScrollCase> {};

// Rows 1-24 scroll, row 25 (the key line) stays, and the terminal scrolls them itself.
TEST_P(ViewScroll, ScrollsTheTerminalsRowsAndLeavesTheLastRow) {
    TerminalTraits traits = xterm();
    traits.bce = GetParam().bce;
    Session session(traits);
    session.model.attribute = 0x1e;
    session.model.clear();
    for (int row = 1; row <= 24; ++row) {
        session.model.row = row;
        session.model.column = 1;
        for (int column = 1; column <= 60; ++column) {
            session.model.write(static_cast<std::uint8_t>('a' + (row + column) % 26));
        }
    }
    session.model.row = 25;
    session.model.column = 1;
    session.model.write("1       2       3       4");
    session.model.row = 24;
    session.frame();
    int moves = session.emulator.moved_rectangles;
    for (int n = 0; n < GetParam().count; ++n) {
        session.model.new_line();
        session.model.write("new line " + std::to_string(n));
    }
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_GT(session.emulator.moved_rectangles, moves);
}

INSTANTIATE_TEST_SUITE_P(Counts, ViewScroll,
                         ::testing::Values(ScrollCase{1, true}, ScrollCase{3, true},
                                           ScrollCase{10, true}, ScrollCase{1, false},
                                           ScrollCase{10, false}),
                         [](const auto& test) {
                             return "by_" + std::to_string(test.param.count) +
                                    (test.param.bce ? "_bce" : "_without_bce");
                         });

// What the entry lacks is never sent: autowrap stays on (and the last cell of the last row is
// written through an insert, or left alone without one), scrolled rows are drawn again,
// columns are reached without CSI G.
TEST(Renderer, ATerminalKnownByItsEntrySeesOnlyWhatTheEntryHas) {
    for (int rows : {25, 24}) {
        for (bool inserts : {true, false}) {
            SCOPED_TRACE(::testing::Message() << rows << " rows, inserts " << inserts);
            TerminalTraits traits = entry_alone(rows);
            traits.inserts_characters = inserts;
            Session session(traits);
            std::string bytes = session.frame();
            session.model.attribute = 0x1e;
            session.model.clear();
            bytes += session.frame();
            for (int line = 0; line < 30; ++line) {
                session.model.write("line " + std::to_string(line) + std::string(75, '='));
                bytes += session.frame();
                ASSERT_TRUE(shows(session)) << "line " << line;
            }
            session.model.row = 25;
            session.model.column = 1;
            session.model.write(std::string(80, 'K'));
            bytes += session.frame();
            EXPECT_TRUE(shows(session));
            bytes += session.final();
            EXPECT_FALSE(contains(bytes, "\x1b[?7l"));
            EXPECT_FALSE(contains(bytes, "\x1b[?7h"));
            EXPECT_FALSE(std::regex_search(bytes, std::regex("\x1b\\[[0-9;]*[rGSX]")))
                << ::testing::PrintToString(bytes);
            EXPECT_EQ(contains(bytes, "\x1b[@"), inserts);
            if (!inserts) {
                EXPECT_EQ(session.emulator.moved_rectangles, 0);  // an insert moves a rectangle
            }
            if (rows == 25) {
                EXPECT_EQ(session.emulator.glyph({25, 80}), inserts ? U'K' : U' ');
            }
        }
    }
}

TEST(Renderer, ShortTerminalShowsTheRowsAroundTheCursor) {
    Session session(xterm(24, 80));
    ask_for_word(session.model);
    session.model.at(25, 1) = {'K', 15};
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_EQ(session.renderer.window_top, 0);  // rows 1 to 24

    Session small(xterm(10, 80));
    ask_for_word(small.model);
    for (int line = 0; line < 14; ++line)
        small.model.new_line();
    small.model.write("row 15");
    small.frame();
    EXPECT_TRUE(shows(small));
    EXPECT_EQ(small.emulator.cursor().row, 10);
}

// On 80 x 24 the key legend shows (rows 2 to 25) while it is shown and the cursor allows; at
// the end the window goes back as far up and left as keeps the cursor, the word in view.
TEST(Renderer, ShortTerminalShowsTheKeyLegendWhileTheCursorAllows) {
    Session session(xterm(24, 80));
    ask_for_word(session.model);
    const std::string legend = "1       2       3       4       5       6       7       8";
    auto show_legend = [&](bool shown) {
        int row = session.model.row;
        int column = session.model.column;
        session.model.row = 25;
        session.model.column = 1;
        session.model.write(shown ? legend : std::string(legend.size(), ' '));
        session.model.row = row;
        session.model.column = column;
    };
    show_legend(true);
    session.frame();
    EXPECT_EQ(session.renderer.window_top, 0);  // the cursor on row 1 does not allow it
    session.model.write(std::string(30, 'x'));  // the entry reaches row 2
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_EQ(session.renderer.window_top, 1);
    EXPECT_EQ(session.emulator.glyph({24, 9}), U'2');
    EXPECT_EQ(session.emulator.cursor().row, 1);
    show_legend(false);
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_EQ(session.renderer.window_top, 1);  // the cursor is in view: the window stays
    write_word_backwards(session.model, "OllEh");
    session.final();
    EXPECT_EQ(session.renderer.window_top, 0);
    EXPECT_TRUE(shows_cells(session.emulator, session.model.frame(), session.renderer));
    EXPECT_EQ(session.emulator.glyph({1, 1}), U'W');
    EXPECT_EQ(session.emulator.glyph({9, 38}), U'O');
}

TEST(Renderer, NarrowTerminalEndsWithTheWindowAtTheLeft) {
    for (int columns : {60, 79}) {
        SCOPED_TRACE(columns);
        Session session(xterm(25, columns));
        ask_for_word(session.model);
        session.model.write(std::string(28, 'x'));  // the cursor in column 80
        session.frame();
        EXPECT_TRUE(shows(session));
        EXPECT_GT(session.renderer.window_left, 0);
        write_word_backwards(session.model, "OllEh");
        session.final();
        EXPECT_EQ(session.renderer.window_left, 0);
        EXPECT_TRUE(shows_cells(session.emulator, session.model.frame(), session.renderer));
        EXPECT_EQ(session.emulator.glyph({8, 38}), U'O');
    }
}

// Nothing outside the model is written while the model was never cleared.
TEST(Renderer, ResizeRedrawsAndLeavesTheRestOfALargerTerminal) {
    Session session(xterm());
    session.model.attribute = 15;
    session.model.write(prompt);
    session.model.write("HeLLo");
    session.frame();

    // The emulator's contents change behind the renderer's back; its pen does not.
    session.emulator.resize(24, 80);
    session.emulator.feed(
        "\x1b"
        "7\x1b[H\x1b[2Jgarbage\x1b"
        "8");
    renderer_resize(session.renderer, 24, 80);
    session.frame();
    EXPECT_TRUE(shows(session));

    session.emulator.resize(30, 100);
    session.emulator.feed(
        "\x1b"
        "7\x1b[0m");
    for (int row = 1; row <= 30; ++row) {
        session.emulator.feed("\x1b[" + std::to_string(row) + "H" + std::string(100, '#'));
    }
    session.emulator.feed(
        "\x1b"
        "8");
    renderer_resize(session.renderer, 30, 100);
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_EQ(session.emulator.glyph({26, 1}), U'#');
    EXPECT_EQ(session.emulator.glyph({1, 81}), U'#');
}

// A terminal may report any size up to 65535 x 65535: what the renderer keeps of it is no
// larger than the model, and it draws the model at the top-left as on any larger terminal.
TEST(Renderer, AHugeTerminalCostsNoMoreThanTheModel) {
    Model model;
    Renderer renderer;
    Emulator emulator(30, 100);  // the top-left of the huge terminal
    std::string bytes;
    renderer_start(renderer, xterm(65535, 65535), model.frame(), bytes);
    ask_for_word(model);
    model.write("HeLLo");
    render_frame(renderer, model.frame(), bytes);
    renderer_resize(renderer, 65535, 65535);
    write_word_backwards(model, "OllEh");
    render_final(renderer, model.frame(), bytes);
    emulator.feed(bytes);
    EXPECT_LE(renderer.shown.size(), 80u * 25u);
    EXPECT_LE(renderer.dirty.size(), 25u);
    EXPECT_TRUE(shows_cells(emulator, model.frame(), renderer));
    EXPECT_EQ(emulator.glyph({26, 1}), U' ');
    EXPECT_EQ(emulator.glyph({1, 81}), U' ');
}

struct OutsideCase {
    const char* name;
    bool bce;
    int rows;
    int columns;
};

void PrintTo(const OutsideCase& c, std::ostream* out) {
    *out << c.name;
}

class OutsideTheModel : public ::testing::TestWithParam<OutsideCase> {};

// Every terminal cell outside the model shows the background of blue, painted where erasing
// would leave the terminal's own background.
::testing::AssertionResult blue_outside(const Session& session) {
    const Emulator& emulator = session.emulator;
    for (int row = 1; row <= emulator.rows; ++row) {
        for (int column = row <= 25 ? 81 : 1; column <= emulator.columns; ++column) {
            Position cell{row, column};
            if (emulator.background(cell) != palette_index(1) ||
                (!session.traits.bce && emulator.erased(cell)) || emulator.glyph(cell) != U' ') {
                return ::testing::AssertionFailure()
                       << "row " << row << ", column " << column << ": background "
                       << emulator.background(cell);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A clear paints the terminal beyond the model too, and a resize keeps it so.
TEST_P(OutsideTheModel, TakesTheClearsBackgroundAndKeepsItOnAResize) {
    const OutsideCase& c = GetParam();
    TerminalTraits traits = xterm(c.rows, c.columns);
    traits.bce = c.bce;
    Session session(traits);
    session.emulator.feed(std::string(static_cast<std::size_t>(c.rows * c.columns), '#'));
    session.model.attribute = 0x1F;  // bright white on blue
    session.model.clear();
    session.model.write(prompt);
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_TRUE(blue_outside(session));
    session.model.write("HeLLo");
    std::string typed = session.frame();
    EXPECT_TRUE(typed.ends_with("HeLLo") && typed.size() < 16) << "painted once";

    session.emulator.resize(c.rows + 5, c.columns + 10);
    renderer_resize(session.renderer, c.rows + 5, c.columns + 10);
    session.frame();
    EXPECT_TRUE(shows(session));
    EXPECT_TRUE(blue_outside(session));
}

INSTANTIATE_TEST_SUITE_P(Terminals, OutsideTheModel,
                         ::testing::Values(OutsideCase{"wide_and_tall", true, 30, 100},
                                           OutsideCase{"wide_and_tall_without_bce", false, 30, 100},
                                           OutsideCase{"tall", true, 30, 80},
                                           OutsideCase{"wide_without_bce", false, 25, 100}),
                         [](const auto& test) { return std::string(test.param.name); });

// A huge reported size costs a bounded number of bytes, with or without erasing.
TEST(Renderer, PaintingOutsideAHugeTerminalIsBounded) {
    for (bool bce : {true, false}) {
        TerminalTraits traits = xterm(1000, 2000);
        traits.bce = bce;
        Renderer renderer;
        Model model;
        std::string bytes;
        renderer_start(renderer, traits, model.frame(), bytes);
        model.attribute = 15;
        model.clear();
        render_frame(renderer, model.frame(), bytes);
        EXPECT_LT(bytes.size(), bce ? 1000u : 400'000u);
    }
}

// After a stop that gave the terminal back the modes are set up again, once; after a
// continue that gave nothing back (SIGSTOP, a bare SIGCONT) only the cells are drawn again.
TEST(Renderer, AfterAGiveBackTheModesAreSetUpAgainOnce) {
    Session session(xterm());
    ask_for_word(session.model);
    session.model.write("HeLLo");
    session.model.cursor = CursorShape::overwrite;
    session.frame();
    session.emulator.feed(renderer_restore_bytes(session.renderer, session.model.frame()) +
                          "\x1b[H\x1b[2J$ fg\r\n");
    renderer_given_back(session.renderer);
    std::string bytes = session.frame();
    EXPECT_TRUE(contains(bytes, "\x1b[?1036s\x1b[?1036h\x1b[?7l"));
    EXPECT_TRUE(shows(session));
    session.emulator.feed("\x1b[H\x1b[2J$ kill -CONT\r\n");
    renderer_invalidate(session.renderer);
    bytes = session.frame() + session.final();
    EXPECT_FALSE(contains(bytes, "\x1b[?1036s"));
    EXPECT_EQ(count(bytes, "\x1b[?1036r"), 1);
    EXPECT_TRUE(contains(bytes, "\x1b[4 q"));
    EXPECT_EQ(count(bytes, "\x1b[0 q"), 1);
}

struct ShapeCase {
    const char* name;
    bool linux_console;
    const char* overwrite;
    const char* insert;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.name;
}

class CursorShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShapes, AreSteadyAndSentOnlyWhenTheyChange) {
    TerminalTraits traits = xterm();
    traits.linux_console = GetParam().linux_console;
    traits.cursor_colour = !traits.linux_console;
    Session session(traits);
    session.model.cursor = CursorShape::overwrite;
    std::string first = session.frame();
    EXPECT_TRUE(contains(first, GetParam().overwrite));
    EXPECT_TRUE(first.ends_with("\x1b[?25h"));
    EXPECT_TRUE(shows(session));
    EXPECT_EQ(session.frame(), "");
    session.model.cursor = CursorShape::insert;
    EXPECT_EQ(session.frame(), GetParam().insert);
    EXPECT_TRUE(shows(session));
    session.model.cursor = CursorShape::hidden;
    EXPECT_EQ(session.frame(), "\x1b[?25l");
    session.model.cursor = CursorShape::insert;
    EXPECT_EQ(session.frame(), "\x1b[?25h");
}

INSTANTIATE_TEST_SUITE_P(Terminals, CursorShapes,
                         ::testing::Values(ShapeCase{"xterm", false, "\x1b[4 q", "\x1b[2 q"},
                                           ShapeCase{"linux_console", true, "\x1b[?2c",
                                                     "\x1b[?4c"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The cursor takes the foreground of the cell it stands on, one step off in each channel (xterm
// draws a block of exactly the cell's foreground as nothing), sent when that changes and
// again after the terminal was given back; never on the Linux console.
TEST(Renderer, CursorColourIsTheForegroundOfItsCell) {
    Session session(xterm());
    ask_for_word(session.model);
    session.model.cursor = CursorShape::overwrite;
    EXPECT_TRUE(contains(session.frame(), "\x1b]12;#fefefe\x1b\\\x1b[?25h"));
    session.model.write("ab");
    EXPECT_FALSE(contains(session.frame(), "\x1b]12"));
    session.model.at(1, session.model.column) = {32, 132};  // blinking red on black
    EXPECT_TRUE(contains(session.frame(), "\x1b]12;#ab0101\x1b\\"));
    session.model.cursor = CursorShape::insert;
    EXPECT_FALSE(contains(session.frame(), "#aa0000"));
    renderer_invalidate(session.renderer);
    EXPECT_TRUE(contains(session.frame(), "\x1b]12;#ab0101\x1b\\"));

    TerminalTraits console = xterm();
    console.linux_console = true;
    console.cursor_colour = false;
    Session on_console(console);
    ask_for_word(on_console.model);
    on_console.model.cursor = CursorShape::overwrite;
    EXPECT_FALSE(contains(on_console.frame(), "\x1b]"));
    EXPECT_FALSE(contains(on_console.final(), "\x1b]"));
}

class FinalPendingWrap : public ::testing::TestWithParam<int> {};

// The shell goes on at the next row, and nothing on screen is overwritten.
TEST_P(FinalPendingWrap, BecomesTheNextRow) {
    int row = GetParam();
    Session session(xterm());
    ask_for_word(session.model);
    session.frame();
    for (int column = 1; column <= 80; ++column) {
        session.model.at(row, column) = {static_cast<std::uint8_t>('a' + column % 26), 15};
    }
    session.model.row = row;
    session.model.column = 81;
    session.model.cursor = CursorShape::hidden;
    session.final();
    session.emulator.feed(session.fresh_line + "x");
    int next = row < 25 ? row + 1 : 25;
    EXPECT_EQ(session.emulator.glyph({next, 1}), U'x');
    EXPECT_EQ(session.emulator.glyph({next - 1, 80}), U'a' + 80 % 26);
    EXPECT_EQ(session.emulator.glyph({next - 1, 1}), U'b');
}

INSTANTIATE_TEST_SUITE_P(Rows, FinalPendingWrap, ::testing::Values(10, 25),
                         [](const auto& test) { return "row_" + std::to_string(test.param); });

struct FreshLineCase {
    const char* name;
    int cursor_row;
    int cursor_column;
    int lowest_glyph_row;  // 0: none
    int fresh_row;         // where the terminal's cursor ends, at column 1
    bool scrolled;         // the line feed scrolled the terminal
};

void PrintTo(const FreshLineCase& c, std::ostream* out) {
    *out << c.name;
}

class FreshLine : public ::testing::TestWithParam<FreshLineCase> {};

// At the end, and in the bytes a signal end sends: the cursor's own row where it stands in
// column 1 and nothing is written at or below it, else column 1 of the row below the cursor
// and below every row that shows a glyph; cells stay as drawn, a bottom row scrolls up.
TEST_P(FreshLine, GoesBelowTheCursorAndEveryGlyph) {
    const FreshLineCase& c = GetParam();
    for (bool signal_end : {false, true}) {
        Session session(xterm());
        ask_for_word(session.model);
        if (c.lowest_glyph_row > 0) session.model.at(c.lowest_glyph_row, 40) = {'Z', 15};
        session.model.row = c.cursor_row;
        session.model.column = c.cursor_column;
        session.model.cursor = CursorShape::hidden;
        session.frame();
        if (signal_end) {
            session.emulator.feed(renderer_restore_bytes(session.renderer, session.model.frame()));
        } else {
            session.final();
            session.emulator.feed(session.fresh_line);
        }
        SCOPED_TRACE(signal_end ? "signal end" : "final");
        EXPECT_EQ(session.emulator.cursor(), (Position{c.fresh_row, 1}));
        EXPECT_EQ(session.emulator.glyph({1, 1}) == U'W', !c.scrolled);  // the prompt
        if (c.lowest_glyph_row > 0) {
            int shown = c.lowest_glyph_row - (c.scrolled ? 1 : 0);
            EXPECT_EQ(session.emulator.glyph({shown, 40}), U'Z');
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FreshLine,
    ::testing::Values(FreshLineCase{"cursor_row_1_no_glyph_below", 1, 7, 0, 2, false},
                      FreshLineCase{"cursor_row_3_glyph_8", 3, 7, 8, 9, false},
                      FreshLineCase{"cursor_row_12_glyph_8", 12, 7, 8, 13, false},
                      FreshLineCase{"cursor_row_24_no_glyph_below", 24, 7, 0, 25, false},
                      FreshLineCase{"cursor_row_3_glyph_25", 3, 7, 25, 25, true},
                      FreshLineCase{"cursor_row_25", 25, 7, 0, 25, true},
                      FreshLineCase{"column_1_of_empty_row_3", 3, 1, 0, 3, false},
                      FreshLineCase{"column_1_of_row_3_glyph_8", 3, 1, 8, 9, false},
                      FreshLineCase{"column_1_of_empty_row_25", 25, 1, 0, 25, false},
                      FreshLineCase{"column_1_of_row_25_glyph_25", 25, 1, 25, 25, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Where the terminal's cursor is not known (a signal comes at any time) the move to row 1 is
// absolute, even with the program's scroll region set, where a line feed would scroll nothing.
TEST(Renderer, SignalEndMovesToRowOneFromAnywhere) {
    Session session(xterm());
    ask_for_word(session.model);
    for (int line = 0; line < 30; ++line) {
        session.model.new_line();
        session.model.write("a line that scrolls the view");
    }
    session.frame();
    ASSERT_GT(session.renderer.region_top, 0);
    session.model.clear();
    session.frame();
    session.emulator.feed("\x1b[10;10H");
    session.emulator.feed(renderer_restore_bytes(session.renderer, session.model.frame()));
    EXPECT_EQ(session.emulator.cursor(), (Position{1, 1}));
}

TEST(Renderer, FinalGivesTheModesBack) {
    Session session(xterm());
    ask_for_word(session.model);
    for (int line = 0; line < 30; ++line)
        session.model.new_line();  // scrolls rows 1-24
    session.model.write("HeLLo");
    session.model.cursor = CursorShape::overwrite;
    session.frame();
    session.model.cursor = CursorShape::hidden;
    std::string bytes = session.final();
    EXPECT_TRUE(contains(bytes,
                         "\x1b]112\x1b\\\x1b[0 q\x1b[0m\x1b\x37\x1b[r\x1b\x38\x1b[?25h"
                         "\x1b[?7h\x1b[?1036r"))
        << ::testing::PrintToString(bytes);
    EXPECT_TRUE(session.emulator.cursor_visible);
    EXPECT_EQ(session.emulator.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    session.emulator.feed(session.fresh_line + "x");
    EXPECT_EQ(session.emulator.cursor(), (Position{25, 2}));
    EXPECT_EQ(session.emulator.foreground({25, 1}), -1);
    EXPECT_EQ(session.emulator.background({25, 1}), -1);
    session.emulator.feed("\x1b[25H\n");  // the whole screen scrolls: no region is left
    EXPECT_EQ(session.emulator.glyph({23, 1}), U'H');
}

// The scroll region is given back only where the program sent one.
TEST(Renderer, FinalResetsNoScrollRegionItNeverSent) {
    Session session(xterm());
    ask_for_word(session.model);
    session.model.write("HeLLo");
    session.model.cursor = CursorShape::overwrite;
    session.frame();
    std::string bytes = session.final();
    EXPECT_FALSE(contains(bytes, "\x1b[r")) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(contains(bytes, "\x1b\x37")) << ::testing::PrintToString(bytes);
}

// A run that never showed the cursor leaves its shape and colour alone.
TEST(Renderer, FinalWithoutTheCursorShownChangesNoShape) {
    Session session(xterm());
    ask_for_word(session.model);
    session.model.cursor = CursorShape::hidden;
    session.frame();
    std::string bytes = session.final();
    EXPECT_FALSE(contains(bytes, " q"));
    EXPECT_FALSE(contains(bytes, "\x1b]"));
    EXPECT_TRUE(contains(bytes, "\x1b[?25h"));
}

// What a signal end sends gives back exactly what the run changed, last first, once: the
// shape and colour only where the cursor was shown, kitty's flags only where pushed, the
// colour told and then the terminal's own where it takes OSC 112.
TEST(SignalRestore, GivesBackWhatTheRunChanged) {
    struct Case {
        const char* name;
        bool kitty_keys;
        bool linux_console;
        const char* colour_told;
        bool colour_resets;
        bool cursor_shown;
        std::vector<std::string> sent;
        std::vector<std::string> not_sent;
    };
    const Case cases[] = {
        {"cursor_never_shown",
         false,
         false,
         "",
         true,
         false,
         {"\x1b[?1036r"},
         {" q", "\x1b]", "\x1b[<u"}},
        {"kitty_keys",
         true,
         false,
         "",
         true,
         true,
         {"\x1b[?25h\x1b[<u\x1b[?7h\x1b[?1036r", "\x1b[0 q", "\x1b]112\x1b\\"},
         {"\x1b]12;"}},
        {"linux_console",
         false,
         true,
         "",
         true,
         true,
         {"\x1b[?1036r", "\x1b[?0c"},
         {" q", "\x1b]"}},
        {"colour_told_and_reset",
         false,
         false,
         "rgb:cccc/cccc/cccc",
         true,
         true,
         {"\x1b]12;rgb:cccc/cccc/cccc\x1b\\\x1b]112\x1b\\"},
         {}},
        {"colour_told_not_reset",
         false,
         false,
         "rgb:cccc/cccc/cccc",
         false,
         true,
         {"\x1b]12;rgb:cccc/cccc/cccc\x1b\\"},
         {"\x1b]112"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalTraits traits = xterm();
        traits.kitty_keys = c.kitty_keys;
        traits.linux_console = c.linux_console;
        traits.cursor_colour = !c.linux_console;
        traits.cursor_colour_told = c.colour_told;
        traits.cursor_colour_resets = c.colour_resets;
        Session session(traits);
        ask_for_word(session.model);
        session.model.cursor = c.cursor_shown ? CursorShape::overwrite : CursorShape::hidden;
        session.frame();
        std::string restore = renderer_restore_bytes(session.renderer, session.model.frame());
        for (const std::string& sent : c.sent) {
            EXPECT_EQ(count(restore, sent), 1) << ::testing::PrintToString(sent);
        }
        for (const std::string& absent : c.not_sent)
            EXPECT_FALSE(contains(restore, absent)) << ::testing::PrintToString(absent);
        session.emulator.feed(restore);
        EXPECT_EQ(session.emulator.cursor(), (Position{2, 1}));
        EXPECT_TRUE(session.emulator.cursor_visible);
        session.emulator.feed("x\x1b[1;80Hab");
        EXPECT_EQ(session.emulator.foreground({2, 1}), -1);
        EXPECT_EQ(session.emulator.background({2, 1}), -1);
        EXPECT_EQ(session.emulator.glyph({2, 1}), U'b');  // autowrap is on
    }
}

// Nothing was changed before the set-up: a signal then gives back nothing but the settings.
TEST(SignalRestore, BeforeTheSetUpIsEmpty) {
    Renderer renderer;
    EXPECT_EQ(ledger_give_back_bytes(renderer.own_ledger), "");
}

// Where the terminal takes direct colour the PC's own colours are sent, so black is black
// whatever the theme; a change sends only what changed.
TEST(RendererColours, DirectColourSendsThePcPaletteAndOnlyWhatChanged) {
    TerminalTraits traits = xterm();
    traits.direct_colour = true;
    Session session(traits);
    ask_for_word(session.model);
    std::string prompt_bytes = session.frame();
    EXPECT_TRUE(contains(prompt_bytes, "\x1b[0;38;2;255;255;255;48;2;0;0;0m"))
        << ::testing::PrintToString(prompt_bytes);
    EXPECT_TRUE(shows(session));
    write_word_backwards(session.model, "OllEh");
    std::string word_bytes = session.frame();
    EXPECT_TRUE(contains(word_bytes, "\x1b[38;2;170;0;0;5mOllEh"))
        << ::testing::PrintToString(word_bytes);
    EXPECT_FALSE(contains(word_bytes, "48;2"));
    EXPECT_TRUE(shows(session));
    session.model.attribute = 0x1E;  // yellow on blue, not blinking
    session.model.write("x");
    std::string changed = session.frame();
    EXPECT_TRUE(contains(changed, "\x1b[38;2;255;255;85;48;2;0;0;170;25mx"))
        << ::testing::PrintToString(changed);
    EXPECT_TRUE(shows(session));
}

// With NO_COLOR the attributes are shown as the PC's monochrome display showed them:
// intensity bold, blink, underline for foreground 1 on black, reverse for black on 7.
TEST(RendererColours, NoColourShowsTheMonochromeAttributes) {
    struct Case {
        const char* name;
        std::uint8_t attribute;
        const char* sent;
        bool bold, underlined, reversed, blinks;
    };
    const Case cases[] = {
        {"bright_white", 0x0F, "\x1b[0;1m", true, false, false, false},
        {"blinking_red", 0x84, "\x1b[0;5m", false, false, false, true},
        {"underline", 0x01, "\x1b[0;4m", false, true, false, false},
        {"bright_underline", 0x09, "\x1b[0;1;4m", true, true, false, false},
        {"reverse", 0x70, "\x1b[0;7m", false, false, true, false},
        {"grey", 0x07, "\x1b[0m", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalTraits traits = xterm();
        traits.colour = false;
        traits.cursor_colour = false;
        Session session(traits);
        session.model.attribute = c.attribute;
        session.model.write("x");
        std::string bytes = session.frame();
        EXPECT_TRUE(contains(bytes, std::string(c.sent) + "x")) << ::testing::PrintToString(bytes);
        EXPECT_FALSE(contains(bytes, "\x1b[0;3")) << ::testing::PrintToString(bytes);
        EXPECT_EQ(session.emulator.foreground({1, 1}), -1);
        EXPECT_EQ(session.emulator.background({1, 1}), -1);
        EXPECT_EQ(session.emulator.bold({1, 1}), c.bold);
        EXPECT_EQ(session.emulator.underlined({1, 1}), c.underlined);
        EXPECT_EQ(session.emulator.reversed({1, 1}), c.reversed);
        EXPECT_EQ(session.emulator.blinks({1, 1}), c.blinks);
    }
}

// Where the display cannot blink (the framebuffer console) the blink bit is not sent.
TEST(RendererColours, NoBlinkWhereTheDisplayCannotBlink) {
    TerminalTraits traits = xterm();
    traits.blink = false;
    Session session(traits);
    ask_for_word(session.model);
    session.frame();
    write_word_backwards(session.model, "OllEh");
    std::string bytes = session.frame();
    EXPECT_TRUE(contains(bytes, "\x1b[0;31;40mOllEh")) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(session.emulator.blinks({8, 38}));
}

// Where the terminal's own cursor would not show and its colour cannot be given back, the
// PC's cursor is drawn in its cell: underlined while overwriting, reversed while inserting,
// moved with the cursor and never left behind, at the end or at a signal end.
TEST(RendererCursorInCell, IsDrawnMovedAndRemoved) {
    TerminalTraits traits = xterm();
    traits.cursor_colour = false;
    traits.cursor_in_cell = true;
    Session session(traits);
    ask_for_word(session.model);
    session.frame();
    EXPECT_TRUE(session.emulator.underlined({1, 52}));
    EXPECT_FALSE(session.emulator.cursor_visible);
    // The terminal's own cursor on the cell, for a terminal that shows it all the same.
    EXPECT_EQ(session.emulator.cursor(), (Position{1, 52}));
    EXPECT_EQ(session.frame(), "");
    session.model.write("ab");
    session.frame();
    EXPECT_FALSE(session.emulator.underlined({1, 52}));
    EXPECT_EQ(session.emulator.glyph({1, 53}), U'b');
    EXPECT_TRUE(session.emulator.underlined({1, 54}));
    EXPECT_EQ(session.emulator.cursor(), (Position{1, 54}));
    session.model.cursor = CursorShape::insert;
    session.frame();
    EXPECT_FALSE(session.emulator.underlined({1, 54}));
    EXPECT_TRUE(session.emulator.reversed({1, 54}));
    EXPECT_FALSE(session.emulator.cursor_visible);

    std::string restore = renderer_restore_bytes(session.renderer, session.model.frame());
    Emulator after_signal(25, 80);
    after_signal.feed(paint(session.model, session.renderer));
    after_signal.feed("\x1b[1;54H\x1b[0;7m \x1b[0m");
    after_signal.feed(restore);
    EXPECT_FALSE(after_signal.reversed({1, 54}));

    session.model.cursor = CursorShape::hidden;
    session.final();
    EXPECT_FALSE(session.emulator.reversed({1, 54}));
    EXPECT_FALSE(session.emulator.underlined({1, 54}));
    EXPECT_EQ(session.emulator.foreground({1, 53}), palette_index(15));
}

// The Linux console's erase drops the pen's intensity, and its cursor takes the colour of
// the cell under it: bright blanks are written, so that the cursor on them is bright white.
TEST(RendererLinuxConsole, BrightBlanksAreWrittenNotErased) {
    TerminalTraits traits = xterm();
    traits.linux_console = true;
    traits.cursor_colour = false;
    traits.erase_keeps_bold = false;
    Session session(traits);
    ask_for_word(session.model);
    std::string bright = session.frame();
    EXPECT_FALSE(contains(bright, "\x1b[2J"));
    EXPECT_FALSE(contains(bright, "\x1b[K"));
    EXPECT_EQ(session.emulator.foreground({1, 60}), palette_index(15));
    EXPECT_EQ(session.emulator.foreground({25, 80}), palette_index(15));

    Session grey(traits);
    grey.model.attribute = 0x17;  // grey on blue: nothing for the erase to drop
    grey.model.clear();
    grey.model.write("x");
    EXPECT_TRUE(contains(grey.frame(), "\x1b[2J"));
}

// An erase that runs past the changed columns leaves cells there in its pen, which on the
// Linux console may not look like the frame's blanks (its cursor takes their foreground):
// they are looked at again, as a whole compare would.
TEST(RendererLinuxConsole, AnEraseBeyondTheChangedColumnsIsLookedAtAgain) {
    TerminalTraits traits = xterm();
    traits.linux_console = true;
    traits.cursor_colour = false;
    traits.erase_keeps_bold = false;
    std::string bytes[2];
    for (bool spans : {false, true}) {
        Session session(traits);
        session.model.reports_changes = spans;
        session.model.attribute = 0x02;
        session.model.clear();
        session.frame();
        session.model.attribute = 0x01;
        session.model.row = 3;
        session.model.column = 5;
        session.model.write(std::string(8, ' '));
        bytes[spans] = session.frame();
        EXPECT_TRUE(contains(bytes[spans], "\x1b[K"));
    }
    EXPECT_EQ(bytes[true], bytes[false]);
}

// Where autowrap stays on, the terminal's last cell is left alone and may never show the
// frame: an erase run that reaches it counts it, as a whole compare does, whatever columns
// the frame says changed.
TEST(RendererWithoutAutowrapOff, AnEraseRunCountsTheCellLeftAlone) {
    TerminalTraits traits = xterm();
    traits.autowrap_off = false;
    traits.inserts_characters = false;  // so the last cell is left alone
    std::string bytes[2];
    for (bool spans : {false, true}) {
        Model start;
        start.at(25, 80) = {'x', 7};
        Session session(traits, start);
        session.model.reports_changes = spans;
        session.model.at(25, 80) = {' ', 7};
        session.model.mark_changed(25, 80, 80);
        session.model.row = 25;
        session.model.column = 77;
        session.model.write("yyy");
        session.frame();
        session.model.column = 77;
        session.model.write("   ");
        bytes[spans] = session.frame();
    }
    EXPECT_TRUE(contains(bytes[false], "\x1b[K"));
    EXPECT_EQ(bytes[true], bytes[false]);
}

}  // namespace
}  // namespace zorble
