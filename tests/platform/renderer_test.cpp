#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/renderer_emulator.h"

namespace zorble {
namespace {

const std::string prompt = "What is the word you would like written backwards? ";

TerminalTraits xterm(int rows = 25, int columns = 80) {
    return {true, true, false, rows, columns};
}

bool contains(const std::string& bytes, const std::string& part) {
    return bytes.find(part) != std::string::npos;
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
    Renderer renderer;
    Model model;
    std::string setup;
    renderer_start(renderer, xterm(), model.frame(), setup);
    EXPECT_EQ(setup, "\x1b[?1036h\x1b[?7l\x1b[?25l");
    std::string unchanged;
    render_frame(renderer, model.frame(), unchanged);
    EXPECT_EQ(unchanged, "");
}

struct SessionCase {
    const char* name;
    TerminalTraits traits;
};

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
    Position logical{session.model.row - session.renderer.window_top, session.model.column};
    EXPECT_EQ(session.emulator.cursor(), logical);
}

INSTANTIATE_TEST_SUITE_P(Terminals, WordSession,
                         ::testing::Values(SessionCase{"xterm", xterm()},
                                           SessionCase{"without_bce", {true, false, false, 25, 80}},
                                           SessionCase{"not_utf8", {false, true, false, 25, 80}},
                                           SessionCase{"linux_console", {true, true, true, 25, 80}},
                                           SessionCase{"rows_24", xterm(24, 80)},
                                           SessionCase{"wide_and_tall", xterm(30, 100)},
                                           SessionCase{"narrow", {true, false, false, 20, 60}}),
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

TEST(Renderer, ResizeRedrawsAndLeavesTheRestOfALargerTerminal) {
    Session session(xterm());
    ask_for_word(session.model);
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
    EXPECT_LE(renderer.dirty_rows.size(), 25u);
    EXPECT_TRUE(shows_cells(emulator, model.frame(), renderer));
    EXPECT_EQ(emulator.glyph({26, 1}), U' ');
    EXPECT_EQ(emulator.glyph({1, 81}), U' ');
}

TEST(Renderer, InvalidateRedrawsAndSetsTheModesUpAgain) {
    Session session(xterm());
    ask_for_word(session.model);
    session.model.write("HeLLo");
    session.frame();
    session.emulator.feed(terminal_restore_bytes(session.traits) + "\x1b[H\x1b[2J$ fg\r\n");
    renderer_invalidate(session.renderer);
    std::string bytes = session.frame();
    EXPECT_TRUE(contains(bytes, "\x1b[?1036h\x1b[?7l"));
    EXPECT_TRUE(shows(session));
}

struct ShapeCase {
    bool linux_console;
    const char* overwrite;
    const char* insert;
};

class CursorShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShapes, AreSentOnlyWhenTheyChange) {
    TerminalTraits traits = xterm();
    traits.linux_console = GetParam().linux_console;
    Session session(traits);
    session.model.cursor = CursorShape::overwrite;
    std::string first = session.frame();
    EXPECT_TRUE(contains(first, std::string(GetParam().overwrite) + "\x1b[?25h"));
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
                         ::testing::Values(ShapeCase{false, "\x1b[3 q", "\x1b[1 q"},
                                           ShapeCase{true, "\x1b[?2c", "\x1b[?4c"}),
                         [](const auto& test) {
                             return test.param.linux_console ? "linux_console" : "xterm";
                         });

class FinalPendingWrap : public ::testing::TestWithParam<int> {};

// The shell goes on at the next row, and nothing on screen is overwritten.
TEST_P(FinalPendingWrap, IsLeftAsTheTerminalsOwn) {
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
    session.emulator.feed("x");
    int next = row < 25 ? row + 1 : 25;
    EXPECT_EQ(session.emulator.glyph({next, 1}), U'x');
    EXPECT_EQ(session.emulator.glyph({next - 1, 80}), U'a' + 80 % 26);
    EXPECT_EQ(session.emulator.glyph({next - 1, 1}), U'b');
}

INSTANTIATE_TEST_SUITE_P(Rows, FinalPendingWrap, ::testing::Values(10, 25));

TEST(Renderer, FinalGivesTheModesBack) {
    Session session(xterm());
    ask_for_word(session.model);
    for (int line = 0; line < 30; ++line)
        session.model.new_line();  // scrolls rows 1-24
    session.model.write("HeLLo");
    session.frame();
    session.model.cursor = CursorShape::hidden;
    session.final();
    EXPECT_TRUE(session.emulator.cursor_visible);
    EXPECT_EQ(session.emulator.cursor(), (Position{24, 6}));
    EXPECT_EQ(session.emulator.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    session.emulator.feed("x");
    EXPECT_EQ(session.emulator.foreground({24, 6}), -1);
    EXPECT_EQ(session.emulator.background({24, 6}), -1);
    session.emulator.feed("\x1b[25H\n");  // the whole screen scrolls: no region is left
    EXPECT_EQ(session.emulator.glyph({23, 1}), U'H');
}

TEST(TerminalRestoreBytes, GiveTheModesBackWithoutMovingTheCursor) {
    for (bool linux_console : {false, true}) {
        TerminalTraits traits = xterm();
        traits.linux_console = linux_console;
        std::string restore = terminal_restore_bytes(traits);
        EXPECT_TRUE(contains(restore, "\x1b[?1036l"));
        EXPECT_TRUE(contains(restore, linux_console ? "\x1b[?0c" : "\x1b[0 q"));
        Emulator emulator(25, 80);
        emulator.feed("\x1b[?7l\x1b[5;20r\x1b[0;31;44;5m\x1b[?25l\x1b[7;9H");
        emulator.feed(restore);
        EXPECT_EQ(emulator.cursor(), (Position{7, 9}));
        EXPECT_TRUE(emulator.cursor_visible);
        emulator.feed("x\x1b[1;80Hab");
        EXPECT_EQ(emulator.foreground({7, 9}), -1);
        EXPECT_EQ(emulator.background({7, 9}), -1);
        EXPECT_FALSE(emulator.blinks({7, 9}));
        EXPECT_EQ(emulator.glyph({2, 1}), U'b');  // autowrap is on
        emulator.feed("\x1b[25H\n");              // and the region is the whole screen
        EXPECT_EQ(emulator.glyph({6, 9}), U'x');
    }
}

}  // namespace
}  // namespace zorble
