// The window's own pixels without a screen: SDL's offscreen driver and its software renderer,
// read back as the window shows them. The picture is scaled to 4:3 with sharp pixels, black
// around it; the blink runs on a clock the test sets.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/window/window_display.h"
#include "window/window_output.h"

namespace zorble {
namespace {

// Milliseconds as the window sees them through clock_ms. Time stands still unless a test moves it,
// so a frame number asked for after show() is the one that show() drew with.
std::uint64_t test_clock = 0;
std::uint64_t clock_of_test() {
    return test_clock;
}

// Holds an offscreen window and the frame shown in it. A test calls open() first, then edits cells
// or frame and calls show(), which draws through the same Display routine the program uses. The
// frame points into cells, so they may be overwritten but not resized after open().
class Window : public testing::Test {
  protected:
    WindowDisplay window;
    std::vector<Cell> cells;
    Frame frame;
    void open(const char* mode_name = "80x25") {
        // The driver must be chosen before window_open() starts SDL's video.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        WindowOptions options;
        options.mode = *vga_mode_named(mode_name);
        std::string error;
        // Set before opening, so that the start time and later readings come from the same clock.
        window.clock_ms = clock_of_test;
        test_clock = 1000;
        if (!window_open(window, options, error)) GTEST_SKIP() << error;
        const VgaMode& mode = options.mode;
        // Every code in turn, in every attribute: rows of many shapes to scale.
        cells.resize(static_cast<std::size_t>(mode.columns) * mode.rows);
        // Seven shares no factor with 256, so the codes run through all 256 values before
        // repeating; cell 40 gets 280 - 256 = 24. Attributes stop at 127, which keeps bit 7 clear:
        // no cell blinks, and the picture does not depend on the clock.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i] = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i % 128)};
        }
        frame.width = mode.columns;
        frame.height = mode.rows;
        frame.cells = cells.data();
        frame.cursor = CursorShape::hidden;
    }
    void TearDown() override {
        // The pointer is null when no window was opened, as in the test of a missing driver, and
        // then there is nothing to shut.
        if (window.window) window_shut(window);
    }
    void show() {
        Display display = window_display(window);
        display.show(display.state, frame, 0);
    }
    void resize(int width, int height) {
        SDL_SetWindowSize(window.window, width, height);
        SDL_PumpEvents();
        // Drops the events the resize queued, so the redraw comes from the direct window_present()
        // call below and no stale event is left for later.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        window_present(window);
    }
};

TEST_F(Window, OpensAt720By540AndFillsItWithThePicture) {
    open();
    show();
    Output output = read_output(window);
    ASSERT_EQ(output.width, 720);
    ASSERT_EQ(output.height, 540);
    VgaPicture picture;
    // Frame 0, because the clock has not moved since the window opened. The 400 picture lines
    // spread over 540 output lines, so each appears once or twice, while the width stays one to
    // one.
    paint_frame(window.font, window.options.mode, frame, 0, picture);
    expect_scaled(output, picture, {0, 0, 720, 540});
}

struct Size {
    int width;
    int height;
    SDL_Rect box;
};

class WindowSizes : public Window, public testing::WithParamInterface<Size> {};

// The frame is shown before the resize and not again after it, so the window has to redraw at the
// new size from what it already holds. The box is checked against the figures written out below
// before it is used to check the pixels.
TEST_P(WindowSizes, KeepFourThreeWithBlackAround) {
    open();
    show();
    const Size& size = GetParam();
    resize(size.width, size.height);
    Output output = read_output(window);
    ASSERT_EQ(output.width, size.width);
    ASSERT_EQ(output.height, size.height);
    SDL_Rect box = window_picture_box(size.width, size.height);
    EXPECT_EQ(box.x, size.box.x);
    EXPECT_EQ(box.y, size.box.y);
    EXPECT_EQ(box.w, size.box.w);
    EXPECT_EQ(box.h, size.box.h);
    VgaPicture picture;
    paint_frame(window.font, window.options.mode, frame, 0, picture);
    expect_scaled(output, picture, box);
}

// A window of 1000 x 540 is too wide: 540 * 4 / 3 = 720, leaving (1000 - 720) / 2 = 140 on each
// side. One of 720 x 700 is too tall: 720 * 3 / 4 = 540, leaving 80 above and below. The other two
// are 4:3 already and have no border.
INSTANTIATE_TEST_SUITE_P(Window, WindowSizes,
                         testing::Values(Size{1000, 540, {140, 0, 720, 540}},
                                         Size{720, 700, {0, 80, 720, 540}},
                                         Size{1440, 1080, {0, 0, 1440, 1080}},
                                         Size{800, 600, {0, 0, 800, 600}}));

TEST_F(Window, FortyColumnsFillTheSameBoxTwoPixelsADot) {
    open("40x25");
    show();
    Output output = read_output(window);
    VgaPicture picture;
    paint_frame(window.font, window.options.mode, frame, 0, picture);
    ASSERT_EQ(picture.width, 720);
    expect_scaled(output, picture, {0, 0, 720, 540});
    // A dot of the 40-column picture is two output pixels wide.
    for (int x = 0; x < 720; x += 2)
        EXPECT_EQ(output.at(x, 100), output.at(x + 1, 100)) << x;
}

TEST_F(Window, BlinkFollowsTheClockLitForFrames0To15) {
    open();
    std::fill(cells.begin(), cells.end(), Cell{32, 0x07});
    cells[0] = {0xDB, 0x8C};  // blinking light red block
    for (long vga_frame : {0L, 15L, 16L, 31L, 32L, 47L, 48L}) {
        // The cast drops the fraction, and the added millisecond moves the time back inside the
        // wanted frame. Frame 16 begins at 228.29 ms: 228 would still be frame 15, 229 is frame
        // 16.
        test_clock = window.start_ms + static_cast<std::uint64_t>(vga_frame * 1000 / 70.086) + 1;
        ASSERT_EQ(window_vga_frame(window), vga_frame);
        show();
        bool lit = vga_frame % 32 < 16;
        EXPECT_EQ(read_output(window).at(4, 4), lit ? 0xFFFF5555 : 0xFF000000) << vga_frame;
    }
}

// Each frame draws only what changed: after a run of typed cells, cursor moves and shapes,
// blink phases and a clear, the window shows what a whole redraw of the frame shows.
TEST_F(Window, WhatChangedIsDrawnAsAWholeRedrawWouldDrawIt) {
    open();
    std::fill(cells.begin(), cells.end(), Cell{32, 0x07});
    cells[5] = {'*', 0x8E};
    frame.cursor = CursorShape::overwrite;
    unsigned seed = 7;
    for (int step = 0; step < 120; ++step) {
        // A fixed seed and unsigned wrap-around give the same run each time, so a failing step can
        // be repeated. The shift leaves 24 bits, so the cell index cannot be negative.
        seed = seed * 1103515245 + 12345;
        int cell = static_cast<int>(seed >> 8) % 2000;
        cells[cell] = {static_cast<std::uint8_t>(seed >> 16),
                       static_cast<std::uint8_t>(seed >> 24)};
        frame.cursor_row = cell / 80 + 1;
        // On steps divisible by 13 the column becomes 81 to 160, where no cursor may appear and
        // the one drawn before must be removed.
        frame.cursor_column = cell % 80 + 1 + (step % 13 == 0 ? 80 : 0);  // at times past the row
        frame.cursor = step % 7 == 0 ? CursorShape::hidden
                                     : (step % 3 ? CursorShape::overwrite : CursorShape::insert);
        // Done after the single cell was written, so the clear covers that too, and the new
        // background changes the whole screen at once.
        if (step == 60) std::fill(cells.begin(), cells.end(), Cell{32, 0x1F});
        // Moves on by 0 to 299 ms. A blink phase lasts about 228 ms, so some steps change the
        // phase and others do not.
        test_clock += static_cast<std::uint64_t>(seed >> 20) % 300;
        show();
        VgaPicture picture;
        paint_frame(window.font, window.options.mode, frame, window_vga_frame(window), picture);
        Output output = read_output(window);
        expect_scaled(output, picture, {0, 0, 720, 540});
        // Stops at the first step that differs, since what is wrong on the window would carry into
        // the steps after it.
        if (HasFailure()) FAIL() << "at step " << step;
    }
}

TEST_F(Window, NoDisplayIsAClearErrorAndNothingOpen) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    WindowOptions options;
    std::string error;
    // The font is tried first because a missing one would also make window_open() fail, but not
    // with the message about the window that is checked here.
    if (!load_vga_font(16, "", window.font, error)) GTEST_SKIP() << error;
    EXPECT_FALSE(window_open(window, options, error));
    EXPECT_EQ(error.rfind("no window can be opened: ", 0), 0u) << error;
    EXPECT_EQ(window.window, nullptr);
}

TEST(WindowSelection, CellsAreCopiedAsUtf8RowsWithoutTrailingBlanks) {
    std::vector<Cell> cells(80 * 3, Cell{32, 7});
    const char* top = "Hello";
    for (int i = 0; top[i]; ++i)
        cells[70 + i] = {static_cast<std::uint8_t>(top[i]), 7};
    cells[80] = {0x81, 7};  // u with diaeresis
    cells[81] = {0xC9, 7};  // a double box corner
    cells[82] = {0x01, 7};  // a smiling face
    Frame frame;
    frame.height = 3;
    frame.cells = cells.data();
    // Positions are cell indices, both ends included. "Hello" fills 70 to 74, so 72 starts at its
    // first l; the blanks up to 79 are dropped and cells 80 to 82 form the second line.
    EXPECT_EQ(selection_text(frame, 72, 82), "llo\n\u00fc\u2554\u263a");
    EXPECT_EQ(selection_text(frame, 70, 74), "Hello");
    // Two blank rows become two empty lines with one line break between them and none at the end.
    EXPECT_EQ(selection_text(frame, 90, 239), "\n");
}

TEST(WindowStreams, OnlyAFileOrAPipeIsARedirection) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_TRUE(window_stream_redirected(pipe_ends[0]));
    EXPECT_TRUE(window_stream_redirected(pipe_ends[1]));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(window_stream_redirected(fileno(file)));
    std::fclose(file);
    // A character device, unlike the temporary file above, does not count as a redirection;
    // neither does a socket, nor a descriptor that is not open at all.
    int null = open("/dev/null", O_RDWR);
    EXPECT_FALSE(window_stream_redirected(null));
    close(null);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    EXPECT_FALSE(window_stream_redirected(sockets[0]));
    close(sockets[0]);
    close(sockets[1]);
    EXPECT_FALSE(window_stream_redirected(-1));
}

}  // namespace
}  // namespace zorble
