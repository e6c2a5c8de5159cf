#include "platform/terminal/terminfo.h"

// curses.h and term.h name every routine and capability as a macro (columns, lines, clear,
// ...): they stay in this file.
#include <curses.h>
#include <term.h>

#include <string_view>

namespace zorble {
namespace {

// RGB and Tc are extended flags, known only by name. The entry's own list of extended
// names is read rather than tigetflag, which would first build the table of every name.
// A corrupt entry leaves names missing (null), or the list itself: they are skipped.
bool has_extended_flag(const TERMTYPE& entry, std::string_view name) {
    if (entry.ext_Names == nullptr) return false;
    int first = entry.num_Booleans - entry.ext_Booleans;
    for (int index = 0; index < entry.ext_Booleans; ++index) {
        const char* flag = entry.ext_Names[index];
        if (flag != nullptr && flag == name) return entry.Booleans[first + index] > 0;
    }
    return false;
}

}  // namespace

std::optional<TerminfoFacts> terminfo_facts(const std::string& term, int fd) {
    int status = 0;
    if (setupterm(term.c_str(), fd, &status) != OK) return std::nullopt;
    // The standard capabilities by their fields rather than by name: a look-up by name first
    // builds libtinfo's table of all the names, which costs a fifth of the entry's reading.
    TerminfoFacts facts;
    facts.bce = back_color_erase;
    facts.places_cursor = cursor_address != nullptr;
    const TERMTYPE& entry = cur_term->type;
    facts.direct_colour = has_extended_flag(entry, "RGB") || has_extended_flag(entry, "Tc");
    // An entry whose extended part the library gave up on (a table of extended strings and
    // no names for it) would have that table freed twice: such an entry is kept instead.
    if (entry.ext_str_table == nullptr || entry.ext_Names != nullptr) del_curterm(cur_term);
    return facts;
}

}  // namespace zorble
