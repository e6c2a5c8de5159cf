/*
 * Copies pixels from a client-side buffer, wrapped in an XImage, to the window over SDL's own X
 * connection. A caller opens the output, fills the buffer it gets for a width, puts it on the
 * window, strip after strip, and flushes, since requests may wait in Xlib's buffer until then.
 * Closing frees the image, the graphics context and the buffer, but not the window or the
 * connection, which are SDL's.
 */
#include "platform/window/x11_output.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace zorble {

struct X11Output {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    XImage* image = nullptr;
    std::vector<std::uint32_t> pixels;
    int width = 0;
};

namespace {

void drop_image(X11Output& output) {
    if (!output.image) return;
    output.image->data = nullptr;  // the buffer is the vector's
    XDestroyImage(output.image);
    output.image = nullptr;
}

}  // namespace

X11Output* x11_output_open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
        return nullptr;
    }
    Visual* visual = attributes.visual;
    // The strip's 0x00RRGGBB values are sent without conversion, so the visual's masks must have
    // exactly this layout.
    if (attributes.depth != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF) {
        return nullptr;
    }
    auto* output = new X11Output;
    output->display = info.info.x11.display;
    output->window = info.info.x11.window;
    output->visual = visual;
    XGCValues values{};
    values.graphics_exposures = False;
    // Pixel value 0 is black under the masks checked above; x11_output_black fills with it.
    values.foreground = 0;
    output->gc =
        XCreateGC(output->display, output->window, GCGraphicsExposures | GCForeground, &values);
    return output;
}

std::uint32_t* x11_output_strip(X11Output* output, int width) {
    if (width <= 0) return nullptr;
    if (output->image && width == output->width) return output->pixels.data();
    drop_image(*output);
    // The image points into this vector, which may move as it is resized, so the image is dropped
    // first. A pointer handed out for another width is no longer valid after this.
    output->pixels.assign(static_cast<std::size_t>(width) * x11_strip_lines, 0);
    output->image = XCreateImage(output->display, output->visual, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(output->pixels.data()),
                                 static_cast<unsigned>(width), x11_strip_lines, 32, width * 4);
    if (!output->image) return nullptr;
    output->width = width;
    return output->pixels.data();
}

void x11_output_put_strip(X11Output* output, int x, int y, int width, int lines) {
    if (!output->image || width <= 0 || lines <= 0) return;
    // Xlib copies the pixels during the call, so the caller can refill the strip at once.
    XPutImage(output->display, output->window, output->gc, output->image, 0, 0, x, y,
              static_cast<unsigned>(width), static_cast<unsigned>(lines));
}

void x11_output_black(X11Output* output, const SDL_Rect& part) {
    if (part.w <= 0 || part.h <= 0) return;
    XFillRectangle(output->display, output->window, output->gc, part.x, part.y,
                   static_cast<unsigned>(part.w), static_cast<unsigned>(part.h));
}

void x11_output_bell(X11Output* output) {
    XBell(output->display, 0);
}

void x11_output_flush(X11Output* output) {
    XFlush(output->display);
}

void x11_output_close(X11Output* output) {
    if (!output) return;
    drop_image(*output);
    XFreeGC(output->display, output->gc);
    delete output;
}

}  // namespace zorble
