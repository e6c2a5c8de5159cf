/*
 * Maps a display name to a row of a constant table, whose create routine makes the display.
 */
#include "app/displays.h"

#include "app/window_launch.h"
#include "platform/terminal/terminal_display.h"

namespace zorble {
namespace {

// The static object is built on the first call and reused by later ones.
Display create_terminal_display() {
    static TerminalDisplay terminal;
    return terminal_display(terminal);
}

constexpr DisplayEntry display_table[] = {
    {"terminal", "the terminal zorble runs in, drawn with escape sequences",
     create_terminal_display},
    {"window", "a window of its own, the PC's text mode dot for dot (the program zorble-window)",
     start_window_program},
};

}  // namespace

std::span<const DisplayEntry> displays() {
    return display_table;
}

const DisplayEntry* find_display(std::string_view name) {
    // An empty name takes row 0, so the table's order decides the default.
    if (name.empty()) return &display_table[0];
    for (const DisplayEntry& entry : display_table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace zorble
