#pragma once
// The window's frame buffer read back as the screen shows it, and the check that it shows a
// VGA picture scaled to its box by nearest lines and dots, black around.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/window/window_display.h"

namespace zorble {

struct Output {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The window's frame buffer as it was last put on the screen, as 0xFFRRGGBB.
inline Output read_output(const WindowDisplay& window) {
    Output output;
    SDL_Surface* surface = SDL_GetWindowSurface(window.window);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    if (!surface) return output;
    output.width = surface->w;
    output.height = surface->h;
    output.pixels.resize(static_cast<std::size_t>(output.width) * output.height);
    EXPECT_EQ(SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                surface->pitch, SDL_PIXELFORMAT_ARGB8888, output.pixels.data(),
                                output.width * 4),
              0)
        << SDL_GetError();
    for (std::uint32_t& pixel : output.pixels)
        pixel |= 0xFF000000;
    return output;
}

// The picture's row that SDL's nearest scaling shows on an output row (its 16.16 stepping
// from the middle of the first step).
inline int source_line(int y, int source, int shown) {
    std::uint32_t step = (static_cast<std::uint32_t>(source) << 16) / shown;
    return static_cast<int>((step / 2 + y * step) >> 16);
}

// Every output pixel is black outside the box and, inside it, the picture's pixel its
// nearest scaling shows; every picture line is shown on as many output lines as the scale
// rounded down or up (no line lost, none blurred).
inline void expect_scaled(const Output& output, const VgaPicture& picture, SDL_Rect box) {
    int mismatches = 0;
    for (int y = 0; y < output.height; ++y) {
        for (int x = 0; x < output.width; ++x) {
            bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
            std::uint32_t expected = inside
                                         ? picture.at(source_line(x - box.x, picture.width, box.w),
                                                      source_line(y - box.y, picture.height, box.h))
                                         : 0xFF000000;
            if (output.at(x, y) != expected && mismatches++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    std::vector<int> shown(picture.height, 0);
    for (int y = 0; y < box.h; ++y)
        ++shown[source_line(y, picture.height, box.h)];
    int fewest = box.h / picture.height;
    for (int line = 0; line < picture.height; ++line) {
        EXPECT_TRUE(shown[line] == fewest || shown[line] == fewest + 1) << line;
    }
}

}  // namespace zorble
