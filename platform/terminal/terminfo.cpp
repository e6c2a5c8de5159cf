#include "platform/terminal/terminfo.h"

// curses.h and term.h name every routine and capability as a macro (columns, lines, clear,
// ...): they stay in this file.
#include <curses.h>
#include <term.h>

#include <string_view>

namespace zorble {
namespace {

// A string capability the entry has: neither absent nor cancelled (the -1 pointer).
bool present(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// RGB and Tc are extended flags, Ss an extended string, known only by name. The entry's own
// list of extended names is read rather than tigetflag, which would first build the table of
// every name. A corrupt entry may leave a name null, or the list itself: they are skipped.
bool has_extended_flag(const TERMTYPE& entry, std::string_view name) {
    if (entry.ext_Names == nullptr) return false;
    int first = entry.num_Booleans - entry.ext_Booleans;
    for (int index = 0; index < entry.ext_Booleans; ++index) {
        const char* known = entry.ext_Names[index];
        if (known != nullptr && known == name) return entry.Booleans[first + index] > 0;
    }
    return false;
}

bool has_extended_string(const TERMTYPE& entry, std::string_view name) {
    if (entry.ext_Names == nullptr) return false;
    int first = entry.num_Strings - entry.ext_Strings;
    int names_before = entry.ext_Booleans + entry.ext_Numbers;
    for (int index = 0; index < entry.ext_Strings; ++index) {
        const char* known = entry.ext_Names[names_before + index];
        if (known != nullptr && known == name) return present(entry.Strings[first + index]);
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
    facts.places_cursor = present(cursor_address);
    facts.autowrap_off = present(exit_am_mode);
    facts.scroll_region = present(change_scroll_region);
    facts.erases = present(clr_eol) && present(clr_eos) && present(erase_chars);
    facts.moves_to_column = present(column_address);
    facts.scrolls_by_count = present(parm_index);
    facts.colours = max_colors >= 8 && present(set_a_foreground) && present(set_a_background);
    facts.asks_position = present(user7);
    const TERMTYPE& entry = cur_term->type;
    facts.direct_colour = has_extended_flag(entry, "RGB") || has_extended_flag(entry, "Tc");
    facts.cursor_shapes = has_extended_string(entry, "Ss");
    // An entry whose extended part the library gave up on (a table of extended strings and
    // no names for it) would have that table freed twice: such an entry is kept instead.
    if (entry.ext_str_table == nullptr || entry.ext_Names != nullptr) del_curterm(cur_term);
    return facts;
}

}  // namespace zorble
