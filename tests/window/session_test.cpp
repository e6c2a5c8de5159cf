// A whole run of the program in the window, offscreen: the prompt, the line edited with
// both cursor shapes, the key legend shown and hidden, the word; every frame the console
// shows must be on the window's pixels exactly as the VGA paints the screen model's cells.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "app/zorble.h"
#include "platform/window/window_display.h"
#include "window/window_output.h"

namespace zorble {
namespace {

// The window's own routines, with the test's keys put into its queue one wait at a time,
// and every frame shown checked against the window's pixels.
struct CheckedWindow {
    WindowDisplay window;
    Display inner;
    std::deque<PcKey> script;
    int frames_checked = 0;
    std::vector<std::string> first_rows;  // row 1 of each frame checked
    bool saw_insert = false, saw_overwrite = false, saw_legend = false;

    static CheckedWindow& of(void* state) { return *static_cast<CheckedWindow*>(state); }
    void check(const Frame& frame) {
        VgaPicture picture;
        paint_frame(window.font, window.options.mode, frame, window_vga_frame(window), picture);
        expect_scaled(read_output(window), picture, window.box);
        std::string row;
        for (int column = 0; column < frame.width; ++column)
            row += char(frame.cells[column].code);
        first_rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        saw_insert |= frame.cursor == CursorShape::insert;
        saw_overwrite |= frame.cursor == CursorShape::overwrite;
        const Cell* legend = frame.cells + (frame.height - 1) * frame.width;
        saw_legend |=
            std::any_of(legend, legend + frame.width, [](Cell c) { return c.code != 32; });
        ++frames_checked;
    }
    static void open(void* state, DisplayOpening& opening) {
        of(state).inner.open(of(state).inner.state, opening);
        // The test's own streams are not the window's: the screen shows all.
        opening.output_redirected = false;
        opening.input_redirected = false;
    }
    static void start(void* state, const Frame& first) {
        of(state).inner.start(of(state).inner.state, first);
    }
    static void show(void* state, const Frame& frame, int bells) {
        of(state).inner.show(of(state).inner.state, frame, bells);
        of(state).check(frame);
    }
    static void close(void* state, const Frame& frame, int bells) {
        CheckedWindow& checked = of(state);
        checked.inner.show(checked.inner.state, frame, bells);
        checked.check(frame);
        checked.inner.close(checked.inner.state, frame, bells);
    }
    static bool key_waiting(void* state) {
        return of(state).inner.key_waiting(of(state).inner.state);
    }
    static void begin_wait(void* state) { of(state).inner.begin_wait(of(state).inner.state); }
    static PcKey wait_key(void* state) {
        CheckedWindow& checked = of(state);
        if (checked.script.empty()) {
            ADD_FAILURE() << "a key was awaited after the last one typed";
            return ctrl_break_key;
        }
        checked.window.keys.push_back(checked.script.front());
        checked.script.pop_front();
        return checked.inner.wait_key(checked.inner.state);
    }
    static void discard_keys(void* state) { of(state).inner.discard_keys(of(state).inner.state); }
    static void pause(void* state, long ms) { of(state).inner.pause(of(state).inner.state, ms); }
    Display record() {
        return {this,        open,       start,    show,         close,
                key_waiting, begin_wait, wait_key, discard_keys, pause};
    }
};

TEST(WindowSession, EveryFrameOfARunIsTheScreenModelPaintedExactly) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto checked = std::make_unique<CheckedWindow>();
    WindowOptions options;
    options.close_at_end = true;
    std::string error;
    if (!window_open(checked->window, options, error)) GTEST_SKIP() << error;
    checked->inner = window_display(checked->window);
    auto zorble = std::make_unique<Zorble>();
    zorble->console.display = checked->record();
    register_routines(*zorble);
    // Hello, the key legend on (Ctrl+T), two Left, "x" inserted, Insert, "y" over the "l",
    // the legend off, Enter.
    for (char c : std::string("Hello"))
        checked->script.push_back({static_cast<std::uint8_t>(c), 0});
    checked->script.insert(checked->script.end(), {{20, 0},
                                                   {0, scan::left},
                                                   {0, scan::left},
                                                   {'x', 0},
                                                   {0, scan::insert},
                                                   {'y', 0},
                                                   {20, 0},
                                                   {13, 0}});
    try {
        start_program(zorble->program);
    } catch (const ProgramExit&) {
    }
    EXPECT_TRUE(checked->script.empty());
    EXPECT_GE(checked->frames_checked, 13);
    ASSERT_FALSE(checked->first_rows.empty());
    EXPECT_EQ(checked->first_rows.back(),
              "What is the word you would like written backwards? Helxyo");
    // The word, blinking red, centred on row 8.
    const TextScreen& screen = zorble->console.screen;
    std::string row_8;
    for (int column = 0; column < 80; ++column)
        row_8 += char(screen.cells[7 * 80 + column].code);
    EXPECT_EQ(row_8.substr(0, row_8.find_last_not_of(' ') + 1), std::string(36, ' ') + "OYXLEh");
    EXPECT_EQ(screen.cells[7 * 80 + 36].attribute, 0x84);
    // Both cursor shapes and the key legend were among the frames.
    EXPECT_TRUE(checked->saw_insert && checked->saw_overwrite && checked->saw_legend);
}

}  // namespace
}  // namespace zorble
