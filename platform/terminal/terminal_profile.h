#pragma once
// The terminal profile: everything the program knows of terminal families, in one table, and
// the two routines that make a terminal's traits from it. Nothing outside
// platform/terminal/terminal_profile.cpp tests a TERM name or an environment marker of a terminal.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/terminal_traits.h"
#include "platform/terminal/terminfo.h"

namespace zorble {

// What tells the terminal apart, gathered once at start: TERM, the environment variables
// that the profile reads (the locale's, NO_COLOR, COLORTERM and the markers of the table;
// only those set), and the terminfo entry where one was read.
struct TerminalSurroundings {
    std::string_view term;
    std::vector<std::pair<std::string_view, std::string_view>> environment;
    std::optional<TerminfoFacts> terminfo;
    // The Linux console draws with its framebuffer driver, which cannot blink and shows the
    // blink bit as a bright background (VGA text mode blinks).
    bool framebuffer_console = false;
    // The codeset the C library tells for a locale whose name holds none (en_US, de_DE@euro);
    // empty where the name holds one or the locale is not installed.
    std::string locale_codeset{};
};

// The environment variables the profile looks at.
std::vector<std::string_view> profile_variables();
// The surroundings of this process, for a screen on screen_fd (-1: none, and then no
// terminfo entry is read).
TerminalSurroundings surroundings_now(int screen_fd);

// The traits the profile gives these surroundings; rows and columns are left as they are.
TerminalTraits profile_traits(const TerminalSurroundings& surroundings);
// The name of the family the profile takes the surroundings for, for tests and tools.
std::string_view profile_family(const TerminalSurroundings& surroundings);

// Takes the terminal's answers into its traits: the shape and colour to give back, kitty's
// keys; a cursor colour that can be neither given back nor reset is never changed.
void profile_take_answers(TerminalTraits& traits, const TerminalAnswers& answers);

}  // namespace zorble
