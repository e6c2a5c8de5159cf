#pragma once
// The renderer: turns frames of cells into the bytes a terminal needs, sending only what
// changed since the last frame. It does no I/O: every routine appends to a byte string.
#include <string>
#include <vector>

#include "platform/frame.h"

namespace zorble {

// What the renderer needs to know of the terminal it draws on.
struct TerminalTraits {
    bool utf8 = true;            // the locale's codeset is UTF-8
    bool bce = true;             // erase sequences paint the current background
    bool linux_console = false;  // TERM=linux: its own cursor shape sequences
    int rows = 25;               // the terminal's size
    int columns = 80;
};

// What the renderer believes the terminal shows, and its modes.
struct Renderer {
    TerminalTraits traits;
    std::vector<Cell> shown;  // filled in by the renderer
};

// Starts a renderer for a terminal whose cursor is at (row, column), 1-based, and whose
// cells are taken to show what the first frame's cells hold wherever the program has not
// drawn (the program never repaints what it has not changed).
// Appends the set-up bytes: autowrap off, the cursor hidden, Alt sent as ESC.
void renderer_start(Renderer& renderer, const TerminalTraits& traits, const Frame& first,
                    std::string& out);

// Appends what makes the terminal show the frame: changed cells, the cursor position,
// its visibility and shape.
void render_frame(Renderer& renderer, const Frame& frame, std::string& out);

// The terminal's size changed, or its contents are unknown (after the program was stopped
// and continued): the next frame redraws every cell.
void renderer_resize(Renderer& renderer, int rows, int columns);
void renderer_invalidate(Renderer& renderer);

// The last frame: draws it, puts the cursor at the logical cursor (a pending wrap left as
// the terminal's own pending wrap), shows it in the terminal's default shape and appends
// the restore bytes.
void render_final(Renderer& renderer, const Frame& frame, std::string& out);

// The bytes that give the terminal back its modes: autowrap on, scroll region reset,
// attributes reset, the cursor shown in its default shape, the Alt mode put back.
// Built once, so that a signal handler can send them.
std::string terminal_restore_bytes(const TerminalTraits& traits);

}  // namespace zorble
