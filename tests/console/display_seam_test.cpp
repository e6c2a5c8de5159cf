// The console driven through the Display record alone: a stub display that tells the
// opening, gives scripted keys and keeps every frame it is shown. The line editor and the
// field input run on it as they run on the terminal.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/field_input.h"
#include "lifetime/messages.h"

namespace zorble {
namespace {

// What the stub was shown: the frame's rows as text, its cursor, and the bells with it.
struct Shown {
    std::vector<std::string> rows;
    int cursor_row = 0;
    int cursor_column = 0;
    CursorShape cursor = CursorShape::hidden;
    int bells = 0;
};

Shown shown_of(const Frame& frame, int bells) {
    Shown shown{{}, frame.cursor_row, frame.cursor_column, frame.cursor, bells};
    for (int row = 0; row < frame.height; ++row) {
        std::string text;
        for (int column = 0; column < frame.width; ++column)
            text += static_cast<char>(frame.cells[row * frame.width + column].code);
        shown.rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return shown;
}

struct StubDisplay {
    DisplayOpening opening;                 // what open tells the console
    std::deque<std::vector<PcKey>> bursts;  // keys typed together, one burst per wait
    std::deque<PcKey> typed;                // typed and not yet taken
    std::vector<std::string> calls;         // the routines called, in order
    std::vector<Shown> frames;              // every frame start, show and close were given
    ControlCodes handed_controls = 0;       // the text controls the console handed over

    static StubDisplay& of(void* state) { return *static_cast<StubDisplay*>(state); }
    static void open(void* state, DisplayOpening& opening) {
        of(state).calls.push_back("open");
        of(state).handed_controls = opening.text_controls;
        opening = of(state).opening;
    }
    static void start(void* state, const Frame& first) {
        of(state).calls.push_back("start");
        of(state).frames.push_back(shown_of(first, 0));
    }
    static void show(void* state, const Frame& frame, int bells) {
        of(state).calls.push_back("show");
        of(state).frames.push_back(shown_of(frame, bells));
    }
    static void close(void* state, const Frame& frame, int bells) {
        of(state).calls.push_back("close");
        of(state).frames.push_back(shown_of(frame, bells));
    }
    static bool key_waiting(void* state) { return !of(state).typed.empty(); }
    static void begin_wait(void* state) { of(state).calls.push_back("begin_wait"); }
    static PcKey wait_key(void* state) {
        StubDisplay& display = of(state);
        display.calls.push_back("wait_key");
        if (display.typed.empty() && !display.bursts.empty()) {
            display.typed.assign(display.bursts.front().begin(), display.bursts.front().end());
            display.bursts.pop_front();
        }
        if (display.typed.empty()) {
            ADD_FAILURE() << "a key was awaited after the last one typed";
            return ctrl_break_key;
        }
        PcKey key = display.typed.front();
        display.typed.pop_front();
        return key;
    }
    static void discard_keys(void* state) {
        of(state).calls.push_back("discard_keys");
        of(state).typed.clear();
    }
    static void pause(void* state, long milliseconds) {
        of(state).calls.push_back("pause " + std::to_string(milliseconds));
    }

    Display record() {
        return {this,        open,       start,    show,         close,
                key_waiting, begin_wait, wait_key, discard_keys, pause};
    }
    // Each character typed after the last one was echoed, or all together.
    void type(std::string_view text) {
        for (char c : text)
            bursts.push_back({PcKey{static_cast<std::uint8_t>(c), 0}});
    }
    void paste(std::string_view text) {
        std::vector<PcKey> burst;
        for (char c : text)
            burst.push_back({static_cast<std::uint8_t>(c), 0});
        bursts.push_back(burst);
    }
};

struct DisplaySeam : ::testing::Test {
    StubDisplay stub;
    std::unique_ptr<Console> console = std::make_unique<Console>();
    Program program;

    void open() {
        console->display = stub.record();
        open_console(*console);
    }
    const Shown& last_shown() { return stub.frames.back(); }
};

// Every wait for a key is marked, then shows the screen as it stands, then takes the key.
void expect_each_wait_shows_first(const std::vector<std::string>& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] != "wait_key") continue;
        ASSERT_GE(i, 2u);
        EXPECT_EQ(calls[i - 2], "begin_wait");
        EXPECT_EQ(calls[i - 1], "show");
    }
}

TEST_F(DisplaySeam, TheScreenOpensAsTheDisplaySays) {
    stub.opening = {.columns = 80, .rows = 50, .cursor_row = 7, .shows_screen = true};
    open();
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"open", "start"}));
    EXPECT_EQ(console->screen.height, 50);
    EXPECT_EQ(stub.frames[0].rows.size(), 50u);
    EXPECT_EQ(stub.frames[0].cursor_row, 7);
    EXPECT_TRUE(console->keys.keyboard);
    EXPECT_EQ(stub.handed_controls, line_editor_text_controls());
}

TEST_F(DisplaySeam, TheLineEditorTakesItsKeysAndShowsItsLineThroughTheRecord) {
    stub.opening.shows_screen = true;
    open();
    put_text(console->screen, "> ");
    stub.type("abd");
    stub.bursts.push_back({PcKey{8, 0}});  // Backspace
    stub.type("c\r");
    EXPECT_EQ(read_line(console->screen, console->keys, program), "abc");
    expect_each_wait_shows_first(stub.calls);
    // The frame shown for the wait for Enter holds the line as edited, the cursor after it.
    EXPECT_EQ(last_shown().rows[0], "> abc");
    EXPECT_EQ(last_shown().cursor_column, 6);
    EXPECT_NE(last_shown().cursor, CursorShape::hidden);
}

TEST_F(DisplaySeam, KeysTypedTogetherAreAllEntered) {
    stub.opening.shows_screen = true;
    open();
    stub.paste("hello\r");
    EXPECT_EQ(read_line(console->screen, console->keys, program), "hello");
    expect_each_wait_shows_first(stub.calls);
}

TEST_F(DisplaySeam, TheFieldInputRedoesFromStartThroughTheRecord) {
    stub.opening.shows_screen = true;
    open();
    auto storage = std::make_unique<TextStorage>();
    prepare_text_storage(*storage);
    stub.type("a,b\rok\r");
    Text text = input_text_field({console->screen, console->keys, program, *storage}, "? ",
                                 suppress_question_mark);
    EXPECT_EQ(text_characters(*storage, text), "ok");
    flush_console(*console);
    const std::vector<std::string> rows = {
        "? a,b", "", std::string(*find_message(message::redo_from_start)), "? ok"};
    for (std::size_t row = 0; row < rows.size(); ++row)
        EXPECT_EQ(last_shown().rows[row], rows[row]);
}

TEST_F(DisplaySeam, TheKeyPromptPausesDropsTheTypedKeysAndWaitsForOne) {
    stub.opening.shows_screen = true;
    open();
    stub.type("x");
    stub.typed.assign({PcKey{'y', 0}});  // typed during the pause: dropped
    show_key_prompt(*console);
    const std::vector<std::string> after_open(stub.calls.begin() + 2, stub.calls.end());
    EXPECT_EQ(after_open, (std::vector<std::string>{"show", "pause 200", "discard_keys",
                                                    "begin_wait", "show", "wait_key"}));
    EXPECT_EQ(last_shown().rows[1], *find_message(message::hit_any_key));
    EXPECT_TRUE(stub.bursts.empty());  // the key awaited was the one typed after the pause
}

TEST_F(DisplaySeam, TheLastFrameGoesWithItsBellsAndTheCursorHidden) {
    stub.opening.shows_screen = true;
    open();
    put_text(console->screen, "bye");
    sound_bell(console->screen);
    close_console(*console);
    EXPECT_EQ(stub.calls.back(), "close");
    EXPECT_EQ(last_shown().rows[0], "bye");
    EXPECT_EQ(last_shown().bells, 1);
    EXPECT_EQ(last_shown().cursor, CursorShape::hidden);
}

// A display that shows nothing is sent no frame, yet it still gives the keys and is closed,
// so that it can give back what it took.
TEST_F(DisplaySeam, ADisplayThatShowsNothingIsNeverShownAFrameButIsClosed) {
    stub.opening.shows_screen = false;
    open();
    stub.type("k\r");
    EXPECT_EQ(read_line(console->screen, console->keys, program), "k");
    discard_typed_keys(*console);
    close_console(*console);
    for (const std::string& call : stub.calls)
        EXPECT_NE(call, "show");
    EXPECT_EQ(stub.calls[stub.calls.size() - 2], "discard_keys");
    EXPECT_EQ(stub.calls.back(), "close");
}

TEST_F(DisplaySeam, RedirectedInputTakesNoKeyFromTheDisplay) {
    stub.opening = {.input_redirected = true, .shows_screen = true};
    open();
    EXPECT_FALSE(console->keys.keyboard);
    EXPECT_EQ(console->keys.key_waiting, nullptr);
}

}  // namespace
}  // namespace zorble
