#pragma once
// The terminal's own description in the terminfo database, read through ncurses's libtinfo.
#include <optional>
#include <string>

namespace zorble {

// What the terminal profile takes from an entry.
struct TerminfoFacts {
    bool bce = false;            // background-colour erase
    bool direct_colour = false;  // the RGB or Tc flag: SGR 38;2 and 48;2 are taken
    bool places_cursor = true;   // has cursor addressing (cup)
};

// The facts of the terminfo entry of the terminal type `term`; nothing when there is no
// entry to read. `fd` is the terminal's descriptor: it is looked at, never written to or
// changed.
std::optional<TerminfoFacts> terminfo_facts(const std::string& term, int fd);

}  // namespace zorble
