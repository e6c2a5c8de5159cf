#pragma once
// The renderer: turns frames of cells into the bytes a terminal needs, sending only what
// changed since the last frame. It does no I/O: every routine appends to a byte string.
//
// The sequences it sends, besides the set-up and its give-back (setup_changes, in
// platform/terminal/terminal_ledger.h, lists those bytes) and the cursor shown and hidden:
//   ESC[4 q, ESC[2 q, ESC[<n> q              steady underline, steady block, the shape given back
//   ESC[?2c, ESC[?4c, ESC[?0c                the same shapes on the Linux console
//   ESC]12;#rrggbb ESC\                      the cursor's colour, one step off the cell's
//   ESC]12;<told> ESC\, ESC]112 ESC\         at the end: the colour the terminal told, its own
//   ESC[0;<fg>;<bg>[;5]m                     a whole cell attribute; ESC[0m at the end
//   ESC[[0;]38;2;r;g;b;48;2;r;g;b[;5|;25]m   the same in the PC's own colours, what changed
//   ESC[0[;1][;4][;7][;5]m                   with NO_COLOR: the monochrome display's
//   ESC[...;4m, ESC[...;7m                   the PC's cursor drawn in its cell
//   ESC[<r>;<c>H, ESC[<c>G, ESC[<n>C, ESC[<n>D, CR, CR LF, BS   cursor moves
//   ESC[2J, ESC[K, ESC[<n>X                  erases, only with background-colour erase
//   ESC[<t>;<b>r, LF at the region's bottom, ESC[<n>S           scrolls
//   ESC7 ESC[r ESC8                          scroll region reset without moving the cursor
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/frame.h"
#include "platform/terminal/terminal_ledger.h"
#include "platform/terminal/terminal_traits.h"

namespace zorble {

// How much the renderer knows of one terminal cell.
enum class CellKnowledge : std::uint8_t {
    unknown,  // anything may be there: drawn whatever the frame holds
    assumed,  // what the terminal had at start, taken to be the first frame's cell
    drawn,    // drawn or erased by the renderer, in the attribute recorded
};

struct ShownCell {
    Cell cell;
    CellKnowledge knowledge = CellKnowledge::unknown;
};

enum class CursorVisibility : std::uint8_t { unknown, hidden, shown };

// How each cell code is drawn.
struct GlyphTable {
    std::array<std::string, 256> bytes;
    std::array<std::uint8_t, 256> look{};  // the first code drawn with the same bytes
    std::array<bool, 256> blank{};         // shows no foreground: a space or NBSP
    std::array<bool, 256> space{};         // looks like what erasing leaves
};

// The frame drawn last, so that rows it had already can be skipped.
struct DrawnFrame {
    std::vector<Cell> cells;   // empty: none, or the terminal changed since
    std::vector<int> glyphs;   // per model row, its cells that show a glyph (not blank)
    int lowest_glyph_row = 0;  // the lowest model row with a glyph; 0: none
    int width = 0;
    int height = 0;
    int window_top = 0;
    int window_left = 0;
};

// What the restore bytes were made from: they are made again only where it changed.
struct RestoreSource {
    int fresh_row = 0;
    int cursor_cell_row = 0;
    int cursor_cell_column = 0;
    Cell cursor_cell;
    int ledger_changes = -1;
    int terminal_rows = 0;
    friend bool operator==(const RestoreSource&, const RestoreSource&) = default;
};

// What the renderer believes the terminal shows, and its modes.
struct Renderer {
    TerminalTraits traits;
    std::vector<ShownCell> shown;  // shown_rows x shown_columns from the top-left, row 1 first
    int shown_rows = 0;            // the terminal's size, but no more than the model's
    int shown_columns = 0;
    int model_rows = 25;  // the size of the frames drawn
    int model_columns = 80;
    GlyphTable glyphs;
    DrawnFrame last;
    std::vector<RowSpan> dirty;  // per terminal row, the columns that may not show the frame
    int dirty_top = 0;           // the rows with a dirty span lie in dirty_top..dirty_bottom;
    int dirty_bottom = 0;        // 0: none
    int cursor_row = 0;          // the terminal's cursor, 1-based; 0: not known
    int cursor_column = 0;
    int pen = -1;        // the attribute the terminal draws and erases with; -1: not known
    int region_top = 0;  // the scroll region; 0: not known
    int region_bottom = 0;
    int window_top = 0;   // model rows above the terminal's first row
    int window_left = 0;  // model columns left of the terminal's first column
    CursorVisibility visibility = CursorVisibility::unknown;
    CursorShape shape = CursorShape::hidden;  // the shape last sent; hidden: not known
    int cursor_colour = -1;                   // the PC colour of the cursor last sent; -1: none
    bool setup_needed = false;                // the terminal was given back meanwhile
    int cursor_cell_row = 0;  // where the PC's cursor is drawn in a cell; 0: nowhere
    int cursor_cell_column = 0;
    int outside_attribute = -1;  // the last clear's attribute, shown outside the model; -1: none
    bool outside_due = false;    // the terminal's cells outside the model need painting
    TerminalLedger* ledger = nullptr;  // where the changes to the terminal are recorded
    TerminalLedger own_ledger;         // used where no ledger was given
    // What a signal end sends while the terminal shows the frame last rendered, kept ready
    // as frames are rendered (as renderer_restore_bytes makes it); restore_made counts
    // each time it was made again.
    std::string restore;
    int restore_made = 0;
    RestoreSource restore_source;
};

// Starts a renderer for a terminal whose cells are taken to show what the first frame's
// cells hold wherever the program has not drawn (the program never repaints what it has
// not changed). The terminal's cursor is not trusted to be at the frame's cursor (the
// model moves a cursor that starts on its last row), so the first move is absolute.
// Appends the set-up bytes (Alt sent as ESC, autowrap off, kitty's disambiguated keys where
// the terminal speaks that protocol, the cursor hidden) and records every change it makes
// to the terminal in the ledger (the renderer's own where none is given).
void renderer_start(Renderer& renderer, const TerminalTraits& traits, const Frame& first,
                    std::string& out, TerminalLedger* ledger = nullptr);

// Appends what makes the terminal show the frame: changed cells, the cursor position,
// its visibility and shape. Where the frame says which columns of each row changed, only
// those are looked at; the restore bytes are made again where they change.
void render_frame(Renderer& renderer, const Frame& frame, std::string& out);

// The terminal's size changed, or its contents are unknown (the program was stopped and
// continued, or the terminal was given back meanwhile): the next frame redraws every cell.
// After renderer_given_back (the program gave the terminal back for a stop) the next frame
// also sets the terminal up again.
void renderer_resize(Renderer& renderer, int rows, int columns);
void renderer_invalidate(Renderer& renderer);
void renderer_given_back(Renderer& renderer);

// The last frame: draws it, gives back everything the ledger holds, in reverse order, and
// puts the cursor on the fresh row: the logical cursor's row where it stands in column 1
// with nothing written at or below it, else column 1 of the row below it and below every
// row that shows a glyph (CR LF, which scrolls at the terminal's bottom row).
void render_final(Renderer& renderer, const Frame& frame, std::string& out);

// What a signal end sends to a terminal that shows the frame: everything the ledger holds
// given back, then the move to the fresh row as render_final makes it. Prebuilt, so that a
// signal handler can send it; made from the whole frame (the flush uses renderer.restore,
// kept ready).
std::string renderer_restore_bytes(const Renderer& renderer, const Frame& frame);

}  // namespace zorble
