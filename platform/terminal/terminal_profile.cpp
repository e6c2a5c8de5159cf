#include "platform/terminal/terminal_profile.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string>

namespace zorble {
namespace {

// How a family treats the cursor colour sequences.
enum class CursorColour : std::uint8_t {
    told_and_reset,  // answers OSC 12 ? and takes OSC 112
    told_only,       // answers OSC 12 ? but ignores OSC 112: given back as told
    ignored,         // ignores them, or would show them: never sent
    unknown,         // takes OSC 12, may neither tell it nor take OSC 112: sent only if told
};

// Which of the start's questions a family may be asked, each only where it answers them in
// the order asked; a reply that comes late, or not at all, is typed or shown.
enum class Questions : std::uint8_t {
    none,            // not one escape byte may be sent
    position,        // the cursor position only
    shape_position,  // the cursor shape, then the position
    all,             // the cursor shape and colour, kitty's flags, then the position
    by_entry,        // the position where the terminfo entry says how to ask it (u7)
};

// Whether a family takes SGR 38;2 and 48;2.
enum class Direct : std::uint8_t {
    as_told,  // where COLORTERM or the terminfo entry says so
    always,   // it does, though it may not say so
    never,    // never, whatever the environment says (GNU screen shows them as white)
};

// How a row with both a TERM and a marker is recognised.
enum class Match : std::uint8_t {
    either,  // by either of them
    both,    // by both: the marker of a terminal inside an editor outlives it in a multiplexer
};

// A family of terminals: how it is recognised and what it does. A family is recognised by
// its TERM (the name itself or name-...) where `term` is given, and by an environment
// variable that it sets where `marker` is given. The capabilities of a row `by_entry` are
// those of its terminfo entry (autowrap off, the scroll region, erases, colours, cursor
// shapes); every other row's are its own.
struct TerminalFamily {
    std::string_view name;
    std::string_view term;
    std::string_view marker;
    Match match;
    bool bce;              // background-colour erase, where terminfo has no entry
    int shape_given_back;  // the DECSCUSR shape that puts back its own, where it tells none
    CursorColour cursor_colour;
    Questions questions;
    Direct direct_colour;
    bool cursor_in_cell;  // its own cursor may not show on the cells: drawn in the cell
    bool st_keys;
    bool linux_console;
    bool by_entry;
};

using enum CursorColour;
using enum Questions;
using enum Direct;
using enum Match;

// clang-format off
// The families, first match wins. The terminals inside editors come first, known by their
// marker with the TERM they set; multiplexers come before the terminals they run in, whose
// markers they pass on; a terminal that sets TERM=xterm is known by its marker. Where a
// DECSCUSR 0 shows a blinking block while the terminal's own cursor is a steady block
// (xterm, rxvt-unicode, mlterm, qterminal), the steady block is given back when the
// terminal does not tell its shape.
constexpr TerminalFamily families[] = {
    // name       term           marker               match   bce    shape colour          questions       direct   cell   st     linux  entry
    {"dumb",      "dumb",        "",                  either, false, 0,    ignored,        none,           never,   false, false, false, false},
    {"linux",     "linux",       "",                  either, true,  0,    ignored,        position,       never,   false, false, true,  false},
    // vim's :terminal tells its cursor colour only after the position, ignores OSC 112 and
    // kitty's pop (CSI < u), so that pushed flags outlive the program and make a late reply
    // keys: the shape and the position only, no colour; its cursor is drawn in the cell.
    {"vim",       "xterm",       "VIM_TERMINAL",      both,   true,  0,    ignored,        shape_position, as_told, true,  false, false, false},
    // neovim's terminal tells no colour and draws its own block, whatever shape is asked.
    {"neovim",    "xterm",       "NVIM",              both,   true,  0,    ignored,        shape_position, as_told, true,  false, false, false},
    {"neovim",    "xterm",       "NVIM_LISTEN_ADDRESS", both, true,  0,    ignored,        shape_position, as_told, true,  false, false, false},
    // Emacs's term and ansi-term (INSIDE_EMACS, TERM eterm or eterm-color) answer the
    // position only and do what their entry says: no autowrap off, no erase with colour.
    {"emacs",     "eterm",       "",                  either, false, 0,    ignored,        by_entry,       never,   true,  false, false, true},
    {"tmux",      "tmux",        "TMUX",              either, false, 0,    told_and_reset, all,            as_told, false, false, false, false},
    // GNU screen answers the position itself and passes the other questions on: their
    // replies would come after the position's and be typed.
    {"screen",    "screen",      "STY",               either, false, 2,    told_and_reset, position,       never,   false, false, false, false},
    {"kitty",     "xterm-kitty", "KITTY_WINDOW_ID",   either, false, 0,    told_and_reset, all,            always,  false, false, false, false},
    // Eterm answers the position only, has no cursor shapes and ignores the cursor colour.
    {"eterm",     "Eterm",       "ETERM_VERSION",     either, true,  0,    ignored,        position,       never,   true,  false, false, false},
    // rxvt-unicode neither tells its cursor colour nor takes OSC 112, and its cursor is its
    // foreground: black on the black cells of its black-on-white default.
    {"rxvt",      "rxvt",        "",                  either, true,  2,    unknown,        all,            always,  true,  false, false, false},
    {"st",        "st",          "",                  either, true,  2,    told_only,      all,            always,  false, true,  false, false},
    // mlterm's underline cursor does not show on the program's cells and it ignores the
    // cursor colour: the PC's cursor is drawn in the cell. It shows a background sent as
    // 48;2 after a 38;2 in one SGR as white.
    {"mlterm",    "mlterm",      "MLTERM",            either, true,  2,    ignored,        all,            never,   true,  false, false, false},
    {"alacritty", "alacritty",   "ALACRITTY_LOG",     either, true,  0,    told_and_reset, all,            always,  false, false, false, false},
    // zutty has one cursor, the block, and ignores the cursor colour: the PC's cursor is
    // drawn in the cell.
    {"zutty",     "",            "ZUTTY_VERSION",     either, true,  0,    ignored,        all,            always,  true,  false, false, false},
    {"xterm",     "",            "XTERM_VERSION",     either, true,  2,    told_and_reset, all,            as_told, false, false, false, false},
    {"konsole",   "konsole",     "KONSOLE_VERSION",   either, true,  0,    unknown,        all,            always,  false, false, false, false},
    {"vte",       "vte",         "VTE_VERSION",       either, true,  0,    told_and_reset, all,            always,  false, false, false, false},
    {"gnome",     "gnome",       "",                  either, true,  0,    told_and_reset, all,            always,  false, false, false, false},
    {"putty",     "putty",       "",                  either, true,  0,    told_and_reset, all,            always,  false, false, false, false},
    {"foot",      "foot",        "",                  either, true,  0,    told_and_reset, all,            always,  false, false, false, false},
    {"xterm",     "xterm",       "",                  either, true,  2,    told_and_reset, all,            as_told, false, false, false, false},
};
// Any other TERM: what its terminfo entry says and no more. Its cursor colour is sent only
// where the terminal told it, which it is never asked; its cursor is drawn in the cell where
// the entry has no cursor shapes (Ss).
constexpr TerminalFamily other_terminal =
    {"other",     "",            "",                  either, false, 0,    unknown,        by_entry,       as_told, true,  false, false, true};
// No TERM at all: nothing is known of the terminal, not even how to move its cursor.
constexpr TerminalFamily no_term =
    {"none",      "",            "",                  either, false, 0,    ignored,        none,           never,   false, false, false, false};
// clang-format on

// Old and monochrome members of families with bce, whose entries have none.
constexpr std::string_view names_without_bce[] = {
    "xterm-color", "xterm-mono", "xterm-old", "xterm-r5",  "xterm-r6", "linux-m1",
    "linux-m1b",   "linux-m2",   "putty-m1",  "putty-m1b", "putty-m2",
};

constexpr std::string_view locale_variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
constexpr std::string_view colour_variables[] = {"NO_COLOR", "COLORTERM"};

std::string_view variable(const TerminalSurroundings& surroundings, std::string_view name) {
    for (const auto& [set_name, value] : surroundings.environment) {
        if (set_name == name) return value;
    }
    return {};
}

bool is_set(const TerminalSurroundings& surroundings, std::string_view name) {
    return std::any_of(surroundings.environment.begin(), surroundings.environment.end(),
                       [name](const auto& entry) { return entry.first == name; });
}

bool in_family(std::string_view term, std::string_view family) {
    return term == family || (term.starts_with(family) && term[family.size()] == '-');
}

bool recognises(const TerminalFamily& family, const TerminalSurroundings& surroundings) {
    bool by_term = !family.term.empty() && in_family(surroundings.term, family.term);
    bool by_marker = !family.marker.empty() && is_set(surroundings, family.marker);
    return family.match == both ? by_term && by_marker : by_term || by_marker;
}

const TerminalFamily& family_of(const TerminalSurroundings& surroundings) {
    if (surroundings.term.empty()) return no_term;
    for (const TerminalFamily& family : families) {
        if (recognises(family, surroundings)) return family;
    }
    return other_terminal;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The locale in force for characters: the first non-empty of LC_ALL, LC_CTYPE and LANG.
std::string_view character_locale(const TerminalSurroundings& surroundings) {
    for (std::string_view name : locale_variables) {
        std::string_view locale = variable(surroundings, name);
        if (!locale.empty()) return locale;
    }
    return {};
}

// A locale name is language_TERRITORY.codeset@modifier; a bare name may be a codeset. Where
// the name holds none, the codeset the C library told for the locale.
std::string_view codeset_of(const TerminalSurroundings& surroundings) {
    std::string_view locale = character_locale(surroundings);
    std::size_t dot = locale.find('.');
    bool named = dot != std::string_view::npos || locale.find('_') == std::string_view::npos;
    if (!named && !surroundings.locale_codeset.empty()) return surroundings.locale_codeset;
    std::string_view codeset = dot == std::string_view::npos ? locale : locale.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
}

bool names_utf8(std::string_view codeset) {
    return same_ignoring_case(codeset, "UTF-8") || same_ignoring_case(codeset, "utf8");
}

bool named_without_bce(std::string_view term) {
    return std::find(std::begin(names_without_bce), std::end(names_without_bce), term) !=
           std::end(names_without_bce);
}

// The entry of a row that goes by it; a row of its own, or no entry, gives none.
const TerminfoFacts* entry_facts(const TerminalFamily& family,
                                 const TerminalSurroundings& surroundings) {
    return family.by_entry && surroundings.terminfo ? &*surroundings.terminfo : nullptr;
}

bool has_bce(const TerminalFamily& family, const TerminalSurroundings& surroundings) {
    if (const TerminfoFacts* entry = entry_facts(family, surroundings))
        return entry->bce && entry->erases;
    if (surroundings.terminfo) return surroundings.terminfo->bce;
    return family.bce && !named_without_bce(surroundings.term);
}

bool takes_direct_colour(const TerminalFamily& family, const TerminalSurroundings& surroundings) {
    if (family.direct_colour != as_told) return family.direct_colour == always;
    std::string_view colorterm = variable(surroundings, "COLORTERM");
    bool announced = colorterm == "truecolor" || colorterm == "24bit";
    return announced || (surroundings.terminfo && surroundings.terminfo->direct_colour);
}

// A row that goes by its entry and has none knows nothing of the terminal: it is dumb.
bool places_cursor(const TerminalFamily& family, const TerminalSurroundings& surroundings) {
    if (family.questions == none) return false;
    if (family.by_entry && !surroundings.terminfo) return false;
    return !surroundings.terminfo || surroundings.terminfo->places_cursor;
}

bool asks_position(const TerminalFamily& family, const TerminalSurroundings& surroundings) {
    if (family.questions != by_entry) return true;
    return surroundings.terminfo && surroundings.terminfo->asks_position;
}

void take_cursor_colour(const TerminalFamily& family, TerminalTraits& traits) {
    traits.cursor_colour = family.cursor_colour != ignored;
    traits.cursor_colour_resets = family.cursor_colour == told_and_reset;
}

// What a row that goes by its entry takes from it beyond cursor addressing and bce.
void take_entry(const TerminfoFacts& entry, TerminalTraits& traits) {
    traits.autowrap_off = entry.autowrap_off;
    traits.scroll_region = entry.scroll_region;
    traits.moves_to_column = entry.moves_to_column;
    traits.scrolls_by_count = entry.scrolls_by_count;
    traits.colour = traits.colour && entry.colours;
    traits.cursor_in_cell = !entry.cursor_shapes;
}

// The codeset of a locale whose name does not say it, as the C library tells it; the locale
// is loaded only for that, and only where it is installed.
std::string codeset_told(std::string_view locale) {
    bool named = locale.find('.') != std::string_view::npos;
    if (named || locale.find('_') == std::string_view::npos) return {};
    locale_t loaded = newlocale(LC_CTYPE_MASK, std::string(locale).c_str(), locale_t{});
    if (loaded == locale_t{}) return {};
    std::string codeset = nl_langinfo_l(CODESET, loaded);
    freelocale(loaded);
    return codeset;
}

std::string first_line_of(const std::string& path) {
    char bytes[128];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t count = fd >= 0 ? read(fd, bytes, sizeof bytes) : -1;
    if (fd >= 0) close(fd);
    std::string line(bytes, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    return line.substr(0, line.find('\n'));
}

// The console driver in use is the one bound to the virtual terminals; sysfs tells its name
// to every user.
bool framebuffer_console_bound() {
    for (int index = 0; index < 8; ++index) {
        std::string folder = "/sys/class/vtconsole/vtcon" + std::to_string(index) + "/";
        if (first_line_of(folder + "bind") != "1") continue;
        return first_line_of(folder + "name").find("frame buffer") != std::string::npos;
    }
    return false;
}

}  // namespace

std::vector<std::string_view> profile_variables() {
    std::vector<std::string_view> names(std::begin(locale_variables), std::end(locale_variables));
    names.insert(names.end(), std::begin(colour_variables), std::end(colour_variables));
    for (const TerminalFamily& family : families) {
        if (!family.marker.empty()) names.push_back(family.marker);
    }
    return names;
}

TerminalSurroundings surroundings_now(int screen_fd) {
    TerminalSurroundings surroundings;
    const char* term = std::getenv("TERM");
    surroundings.term = term != nullptr ? term : "";
    for (std::string_view name : profile_variables()) {
        const char* value = std::getenv(std::string(name).c_str());
        if (value != nullptr) surroundings.environment.emplace_back(name, value);
    }
    // The database is read only for a screen that is drawn on: a redirected run reads none.
    if (screen_fd >= 0 && !surroundings.term.empty()) {
        surroundings.terminfo = terminfo_facts(std::string(surroundings.term), screen_fd);
    }
    surroundings.locale_codeset = codeset_told(character_locale(surroundings));
    if (screen_fd >= 0 && family_of(surroundings).linux_console) {
        surroundings.framebuffer_console = framebuffer_console_bound();
    }
    return surroundings;
}

TerminalTraits profile_traits(const TerminalSurroundings& surroundings) {
    const TerminalFamily& family = family_of(surroundings);
    TerminalTraits traits;
    traits.utf8 = names_utf8(codeset_of(surroundings));
    traits.codeset = traits.utf8 ? Codeset::ascii : codeset_named(codeset_of(surroundings));
    traits.linux_console = family.linux_console;
    traits.places_cursor = places_cursor(family, surroundings);
    traits.bce = has_bce(family, surroundings);
    take_cursor_colour(family, traits);
    traits.cursor_style = family.shape_given_back;
    traits.asks_position = traits.places_cursor && asks_position(family, surroundings);
    traits.answers_in_order = traits.places_cursor && family.questions == all;
    traits.asks_cursor_shape =
        traits.places_cursor && (family.questions == all || family.questions == shape_position);
    traits.direct_colour = takes_direct_colour(family, surroundings);
    // With NO_COLOR the cells keep the terminal's own colours, on which its cursor shows.
    traits.colour = variable(surroundings, "NO_COLOR").empty();
    traits.cursor_in_cell = family.cursor_in_cell;
    if (const TerminfoFacts* entry = entry_facts(family, surroundings)) take_entry(*entry, traits);
    if (!traits.colour) {
        traits.cursor_colour = false;
        traits.cursor_in_cell = false;
        traits.direct_colour = false;
    }
    // The Linux console's erase drops the pen's intensity.
    traits.erase_keeps_bold = !family.linux_console;
    traits.blink = !surroundings.framebuffer_console;
    traits.st_keys = family.st_keys;
    return traits;
}

std::string_view profile_family(const TerminalSurroundings& surroundings) {
    return family_of(surroundings).name;
}

void profile_take_answers(TerminalTraits& traits, const TerminalAnswers& answers) {
    if (answers.cursor_style >= 0) traits.cursor_style = answers.cursor_style;
    traits.kitty_keys = answers.kitty_keys;
    traits.cursor_colour_told = answers.cursor_colour;
    if (traits.cursor_colour_told.empty() && !traits.cursor_colour_resets) {
        traits.cursor_colour = false;
    }
    // A cursor colour that can be set and given back makes the terminal's own cursor show.
    if (traits.cursor_colour) traits.cursor_in_cell = false;
}

}  // namespace zorble
