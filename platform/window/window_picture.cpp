// The window's picture on the screen: what changed of the frame drawn into the VGA picture,
// and that part scaled into the window's frame buffer (nearest dots, 4:3, black around) and
// put on the screen, so that a typed key costs a few cells, not the whole window.
#include <SDL2/SDL.h>

#include <algorithm>
#include <utility>

#include "platform/pc/cp437.h"
#include "platform/window/window_display.h"

namespace zorble {
namespace {

constexpr std::uint8_t blink_bit = 0x80;

// A part of the picture, in its pixels; whole: the window is drawn anew, black around.
struct PictureRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom past the last
    bool whole = false;
    bool none() const { return right <= left || bottom <= top; }
    void add(int x, int y, int width, int height) {
        if (none()) {
            left = x, top = y, right = x + width, bottom = y + height;
            return;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + width);
        bottom = std::max(bottom, y + height);
    }
};

bool selection_shown(const WindowDisplay& window) {
    return window.selection.active && window.selection.anchor != window.selection.end;
}

// The selected cells drawn in inverse colours.
void mark_selection(WindowDisplay& window) {
    if (!selection_shown(window)) return;
    const VgaMode& mode = window.options.mode;
    int width = cell_dots * mode.dot_width;
    int first = std::min(window.selection.anchor, window.selection.end);
    int last = std::max(window.selection.anchor, window.selection.end);
    for (int cell = first; cell <= last; ++cell) {
        int left = cell % mode.columns * width;
        int top = cell / mode.columns * mode.glyph_height;
        for (int line = top; line < top + mode.glyph_height; ++line) {
            std::uint32_t* pixel = window.picture.pixels.data() +
                                   static_cast<std::size_t>(line) * window.picture.width + left;
            for (int i = 0; i < width; ++i, ++pixel)
                *pixel = ~*pixel | 0xFF000000;
        }
    }
}

void place_picture(WindowDisplay& window, int width, int height) {
    window.output_width = width;
    window.output_height = height;
    window.box = window_picture_box(width, height);
    window.source_x = nearest_sources(picture_width, window.box.w);
    window.source_y = nearest_sources(window.options.mode.lines, window.box.h);
    window.painted_phase = -1;
}

// Draws into the picture the cells that differ from what it shows: changed cells, at a
// change of the blink's phase the blinking ones and the cursor's, the cursor's old and new
// cell; everything where all is to be drawn again. Returns the part drawn.
PictureRect repaint(WindowDisplay& window, long vga_frame) {
    const Frame& frame = window.frame;
    const VgaMode& mode = window.options.mode;
    long phase = window_blink_phase(vga_frame);
    PictureRect changed;
    changed.whole = window.painted_phase < 0;
    if (!window.have_frame) {
        window.painted_phase = phase;
        return changed;
    }
    bool all = changed.whole || window.painted_cells.size() != window.cells.size() ||
               selection_shown(window);
    bool phase_changed = phase % 2 != window.painted_phase % 2;
    int cursor = cursor_cell(frame);
    bool cursor_moved = cursor != window.painted_cursor || frame.cursor != window.painted_shape;
    int cell_width = cell_dots * mode.dot_width;
    for (int cell = 0; cell < frame.width * frame.height; ++cell) {
        Cell now = frame.cells[cell];
        bool stale = all || now != window.painted_cells[cell] ||
                     (phase_changed && ((now.attribute & blink_bit) || cell == cursor)) ||
                     (cursor_moved && (cell == cursor || cell == window.painted_cursor));
        if (!stale) continue;
        paint_cell(window.font, mode, frame, cell, vga_frame, window.picture);
        changed.add(cell % frame.width * cell_width, cell / frame.width * mode.glyph_height,
                    cell_width, mode.glyph_height);
    }
    if (all) {
        mark_selection(window);
        changed.whole = true;
    }
    window.painted_cells = window.cells;
    window.painted_cursor = cursor;
    window.painted_shape = frame.cursor;
    window.painted_phase = phase;
    return changed;
}

// The first and past-the-last of the box's columns (or lines) that show the picture's
// columns (or lines) first to past-the-last.
std::pair<int, int> shown_range(const std::vector<int>& sources, int first, int past) {
    auto begin = std::lower_bound(sources.begin(), sources.end(), first);
    auto end = std::lower_bound(begin, sources.end(), past);
    return {static_cast<int>(begin - sources.begin()), static_cast<int>(end - sources.begin())};
}

// Scales the part of the picture into the window's frame buffer, each pixel the nearest
// dot; returns the part of the window it covers.
SDL_Rect show_picture(WindowDisplay& window, SDL_Surface* surface, const PictureRect& part) {
    const SDL_Rect& box = window.box;
    if (part.whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    auto [x_first, x_past] =
        part.whole ? std::pair{0, box.w} : shown_range(window.source_x, part.left, part.right);
    auto [y_first, y_past] =
        part.whole ? std::pair{0, box.h} : shown_range(window.source_y, part.top, part.bottom);
    const SDL_PixelFormat& format = *surface->format;
    bool direct = format.BytesPerPixel == 4 && format.Rmask == 0xFF0000 && format.Gmask == 0xFF00 &&
                  format.Bmask == 0xFF;
    window.row_buffer.resize(static_cast<std::size_t>(box.w));
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int y = y_first; y < y_past; ++y) {
        const std::uint32_t* source =
            window.picture.pixels.data() +
            static_cast<std::size_t>(window.source_y[y]) * window.picture.width;
        auto* line = static_cast<std::uint8_t*>(surface->pixels) +
                     static_cast<std::ptrdiff_t>(box.y + y) * surface->pitch;
        std::uint32_t* out =
            direct ? reinterpret_cast<std::uint32_t*>(line) + box.x : window.row_buffer.data();
        for (int x = x_first; x < x_past; ++x)
            out[x] = source[window.source_x[x]];
        if (!direct && x_past > x_first) {
            SDL_ConvertPixels(x_past - x_first, 1, SDL_PIXELFORMAT_ARGB8888, out + x_first,
                              (x_past - x_first) * 4, format.format,
                              line + (box.x + x_first) * format.BytesPerPixel, surface->pitch);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return {box.x + x_first, box.y + y_first, x_past - x_first, y_past - y_first};
}

}  // namespace

long window_blink_phase(long vga_frame) {
    return vga_frame / blink_half_period;
}

SDL_Rect window_picture_box(int output_width, int output_height) {
    int width = std::min(output_width, output_height * 4 / 3);
    int height = width * 3 / 4;
    return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

std::vector<int> nearest_sources(int source, int shown) {
    std::vector<int> sources(static_cast<std::size_t>(std::max(shown, 0)));
    if (shown <= 0) return sources;
    auto step = (static_cast<std::uint32_t>(source) << 16) / static_cast<std::uint32_t>(shown);
    std::uint32_t position = step / 2;
    for (int& at : sources) {
        at = std::min(static_cast<int>(position >> 16), source - 1);
        position += step;
    }
    return sources;
}

void window_invalidate(WindowDisplay& window) {
    window.painted_phase = -1;
}

void window_present(WindowDisplay& window) {
    if (!window.window || window.hidden) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window.window);
    if (!surface) return;
    if (surface->w != window.output_width || surface->h != window.output_height) {
        place_picture(window, surface->w, surface->h);
    }
    PictureRect changed = repaint(window, window_vga_frame(window));
    if (!changed.whole && changed.none()) return;
    SDL_Rect shown = show_picture(window, surface, changed);
    if (changed.whole) {
        SDL_UpdateWindowSurface(window.window);
    } else if (shown.w > 0 && shown.h > 0) {
        SDL_UpdateWindowSurfaceRects(window.window, &shown, 1);
    }
}

std::string selection_text(const Frame& frame, int first, int last) {
    std::string text;
    for (int row_first = first; row_first <= last;) {
        int row_last = std::min(last, (row_first / frame.width + 1) * frame.width - 1);
        int end = row_last;
        while (end >= row_first && (frame.cells[end].code == 32 || frame.cells[end].code == 0 ||
                                    frame.cells[end].code == 255)) {
            --end;
        }
        for (int cell = row_first; cell <= end; ++cell) {
            append_utf8(text, cp437_glyph(frame.cells[cell].code));
        }
        if (row_last < last) text += '\n';
        row_first = row_last + 1;
    }
    return text;
}

}  // namespace zorble
