#pragma once
// The terminal's own description in the terminfo database, read through ncurses's libtinfo.
#include <optional>
#include <string>

namespace zorble {

// What the terminal profile takes from an entry.
struct TerminfoFacts {
    bool bce = false;              // background-colour erase
    bool direct_colour = false;    // the RGB or Tc flag: SGR 38;2 and 48;2 are taken
    bool places_cursor = true;     // has cursor addressing (cup)
    bool autowrap_off = true;      // autowrap can be turned off (rmam)
    bool scroll_region = true;     // has a scroll region (csr)
    bool erases = true;            // erases to the line's and the screen's end and n cells
                                   // (el, ed, ech)
    bool moves_to_column = true;   // moves to a column (hpa)
    bool scrolls_by_count = true;  // scrolls n rows at once (indn)
    bool colours = true;           // has 8 colours or more, set by setaf and setab
    bool asks_position = true;     // says how its cursor position is asked (u7)
    bool cursor_shapes = true;     // sets the cursor's shape (the Ss extension)
};

// The facts of the terminfo entry of the terminal type `term`; nothing when there is no
// entry to read. `fd` is the terminal's descriptor: it is looked at, never written to or
// changed.
std::optional<TerminfoFacts> terminfo_facts(const std::string& term, int fd);

}  // namespace zorble
