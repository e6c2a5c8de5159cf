#pragma once
// The window's pixels put on an X11 window straight, a strip of lines at a time from a small
// buffer, by plain XPutImage, flushed and never waited for. SDL's own frame buffer waits for
// the X server after every update (a second wake-up for every blink and key) and holds the
// whole window's pixels; this does neither. No X11 name leaves this file's source.
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_video.h>

#include <cstdint>

namespace zorble {

struct X11Output;

// Lines of a strip.
inline constexpr int x11_strip_lines = 16;

// The output for the window, or nullptr where it is not an X11 window of 24-bit true colour
// (SDL's frame buffer serves then).
X11Output* x11_output_open(SDL_Window* window);
// The strip's buffer for lines of that width (0x00RRGGBB, x11_strip_lines lines of width
// pixels); nullptr where it cannot be had.
std::uint32_t* x11_output_strip(X11Output* output, int width);
// Puts the strip's first lines, width pixels of each, on the window at x, y.
void x11_output_put_strip(X11Output* output, int x, int y, int width, int lines);
// Paints a part of the window black.
void x11_output_black(X11Output* output, const SDL_Rect& part);
// Rings the X server's bell (the desktop's, as a terminal's bell rings it).
void x11_output_bell(X11Output* output);
// Sends what was put to the X server.
void x11_output_flush(X11Output* output);
void x11_output_close(X11Output* output);

}  // namespace zorble
