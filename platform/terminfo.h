#pragma once
// The terminal's own description in the terminfo database, read through ncurses's libtinfo.
#include <optional>
#include <string>

namespace zorble {

// Whether the terminfo entry of the terminal type `term` has background-colour erase (bce);
// nothing when there is no entry to read. `fd` is the terminal's descriptor: it is looked
// at, never written to or changed.
std::optional<bool> terminfo_bce(const std::string& term, int fd);

}  // namespace zorble
