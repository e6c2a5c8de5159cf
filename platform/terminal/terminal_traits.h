#pragma once
// What the program knows of the terminal it draws on. Made once at start by the terminal
// profile (platform/terminal/terminal_profile.h) from TERM, the environment and the terminfo entry,
// then completed with what the terminal answered; nothing else changes them.
#include <string>

#include "platform/pc/codesets.h"

namespace zorble {

struct TerminalTraits {
    bool utf8 = true;            // the locale's codeset is UTF-8
    Codeset codeset = Codeset::ascii;  // where it is not: the 8-bit set it names
    bool bce = true;             // erase sequences paint the current background
    bool linux_console = false;  // the Linux console: its own cursor shape sequences
    int rows = 25;               // the terminal's size
    int columns = 80;
    bool cursor_colour = true;         // takes the cursor colour sequences (OSC 12 and 112)
    bool cursor_colour_resets = true;  // OSC 112 gives the terminal its own cursor colour back
    std::string cursor_colour_told{};  // the cursor colour the terminal told; empty: none
    int cursor_style = 0;              // the DECSCUSR shape given back at the end
    bool kitty_keys = false;           // speaks kitty's keyboard protocol: Esc arrives unambiguous
    // Answers the start's questions beyond the cursor position itself and in the order asked.
    bool answers_in_order = true;
    bool asks_cursor_shape = true;  // answers the cursor shape's question before the position's
    bool asks_position = true;      // may be asked where its cursor is (DSR 6)
    bool direct_colour = false;     // takes SGR 38;2 and 48;2: the PC's own colours
    bool colour = true;             // off with NO_COLOR: the monochrome display's attributes
    bool blink = true;              // shows SGR 5 as blinking (the framebuffer console cannot)
    bool erase_keeps_bold =
        true;                     // an erase keeps the pen's intensity (the Linux console drops it)
    bool cursor_in_cell = false;  // its own cursor would not show: the PC's is drawn in the cell
    bool places_cursor = true;    // can move its cursor: off for a dumb terminal
    bool st_keys = false;         // st's keys: ESC[P is Delete, ESC[4h Insert
    // What a terminal known only by its terminfo entry may lack.
    bool autowrap_off = true;      // autowrap can be turned off (DECAWM): else the last cell
                                   // of the last row is never written
    bool scroll_region = true;     // takes a scroll region (DECSTBM): else rows are redrawn
    bool moves_to_column = true;   // takes CSI n G (hpa)
    bool scrolls_by_count = true;  // takes CSI n S (indn)
};

// What the terminal told at start.
struct TerminalAnswers {
    bool position = false;  // row and column came
    int row = 0;
    int column = 0;
    int cursor_style = -1;        // the DECSCUSR shape it had; -1: not told
    bool kitty_keys = false;      // it speaks kitty's keyboard protocol
    std::string cursor_colour{};  // its cursor colour as it told it; empty: not told
};

}  // namespace zorble
