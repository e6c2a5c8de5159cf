#pragma once
// The window as a display of the console: the PC's colour text mode drawn dot for dot in a
// window of the desktop (SDL2, its software frame buffer), shown 4:3 as a PC monitor showed
// it, with the PC's keyboard (window_keys), paste and a copy of selected cells. It fills the
// Display record; the console knows nothing more of it.
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_video.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/window/vga_font.h"
#include "platform/window/vga_painter.h"
#include "platform/window/window_keys.h"

namespace zorble {

struct WindowOptions {
    VgaMode mode = vga_modes[0];
    bool fullscreen = false;
    bool close_at_end = false;  // the window goes at the end at once, not at the next key
    std::string font_path;      // a font file to take instead of the system's
};

// A selection of cells made with the mouse: from the cell pressed on to the cell now under
// it, in reading order, as cell indexes.
struct CellSelection {
    bool active = false;
    int anchor = 0;
    int end = 0;
};

struct WindowDisplay {
    WindowOptions options;
    VgaFont font;
    SDL_Window* window = nullptr;
    VgaPicture picture;
    // The last frame shown, its cells held here.
    std::vector<Cell> cells;
    Frame frame;
    bool have_frame = false;
    // What the picture and the window show now, so that a frame draws only what changed:
    // the cells, the cursor's cell and shape, the blink's phase, the window's size and the
    // picture's box in it, each output column's and line's dot and line of the picture.
    std::vector<Cell> painted_cells;
    int painted_cursor = -1;
    CursorShape painted_shape = CursorShape::hidden;
    long painted_phase = -1;  // -1: all is to be drawn again
    int output_width = 0;
    int output_height = 0;
    SDL_Rect box{};
    std::vector<int> source_x;
    std::vector<int> source_y;
    std::vector<std::uint32_t> row_buffer;  // a line for a frame buffer of another format
    std::deque<PcKey> keys;
    WindowKeys keyboard;
    CellSelection selection;
    bool hidden = false;          // minimised or hidden: nothing is drawn, nothing blinks
    bool close_asked = false;     // the close button was pressed
    bool key_prompt_ran = false;  // the key prompt took the key that ends the run
    // The milliseconds of the blink's clock (SDL's ticks; a test gives its own).
    std::uint64_t (*clock_ms)() = nullptr;
    std::uint64_t start_ms = 0;
    // Runs the end steps and ends the process as a hangup ends it: called when the close
    // button is pressed while the program runs. Without it the process just ends so.
    void (*hang_up)(void* context) = nullptr;
    void* hang_up_context = nullptr;
};

// Opens SDL, reads the font and opens the window, shown with a blank screen. False, with a
// one-line reason, where no window can be had (no display, no font); nothing is left open.
bool window_open(WindowDisplay& window, const WindowOptions& options, std::string& error);
// Closes the window and SDL.
void window_shut(WindowDisplay& window);
// The Display record whose routines act on this window.
Display window_display(WindowDisplay& window);

// Whether a standard stream counts as redirected in the window: only a regular file or a
// pipe does (a desktop start gives /dev/null or a socket, which are no user's redirection).
bool window_stream_redirected(int fd);

// The VGA frame number now, on the window's clock, and the blink's phase at a frame (lit in
// the even ones).
long window_vga_frame(const WindowDisplay& window);
long window_blink_phase(long vga_frame);
// Draws what changed of the current frame at the current phase and puts it on the screen.
void window_present(WindowDisplay& window);
// The next present draws it all again (the window was exposed, or its size changed).
void window_invalidate(WindowDisplay& window);
// The box of the window's output, 4:3, centred, that the picture fills; black around it.
SDL_Rect window_picture_box(int output_width, int output_height);
// The dot (or line) of the picture shown at each of the box's columns (or lines): nearest,
// stepping 16.16 from the middle of the first step, as SDL's scaling steps.
std::vector<int> nearest_sources(int source, int shown);
// The text of the selected cells as UTF-8: rows joined by line feeds, each without its
// trailing blanks.
std::string selection_text(const Frame& frame, int first, int last);

}  // namespace zorble
