#include "platform/terminfo.h"

// curses.h and term.h name every routine and capability as a macro (columns, lines, clear,
// ...): they stay in this file.
#include <curses.h>
#include <term.h>

namespace zorble {

std::optional<bool> terminfo_bce(const std::string& term, int fd) {
    int status = 0;
    if (setupterm(term.c_str(), fd, &status) != OK) return std::nullopt;
    // The capability by its field rather than by name (tigetflag): a look-up by name first
    // builds libtinfo's table of all the names, which costs a fifth of the entry's reading.
    const bool bce = back_color_erase;
    del_curterm(cur_term);
    return bce;
}

}  // namespace zorble
