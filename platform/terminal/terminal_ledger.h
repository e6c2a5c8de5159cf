#pragma once
// The ledger of what the program changed on the terminal. Every change is recorded once, when
// it is first made, with what gives it back; every end gives back exactly what was recorded,
// in the reverse order, once. Pure: it holds bytes and says nothing to the terminal.
//
// The changes, in the order the start makes them, and what gives each back:
//   raw_settings       the key terminal's settings in raw mode: tcsetattr of those before
//   keyboard_mode      the Linux console's keyboard as key codes: its mode and lock flags
//                      before (taken at the first wait for a key)
//   alt_sends_escape, autowrap, kitty_keys, cursor_hidden: the set-up, whose bytes are
//                      listed in setup_changes below
// and later, when the renderer first makes them (platform/terminal/renderer.h has their bytes):
//   pen, scroll_region, cursor_shape, cursor_colour
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorble {

enum class TerminalChange : std::uint8_t {
    raw_settings,
    keyboard_mode,
    alt_sends_escape,
    autowrap,
    kitty_keys,
    cursor_hidden,
    pen,
    scroll_region,
    cursor_shape,
    cursor_colour,
};

// A change the start makes to the terminal's modes: the bytes that make it and that give
// it back.
struct SetupChange {
    TerminalChange change;
    std::string_view set;
    std::string_view give_back;
    bool kitty_only;  // only where the terminal told kitty's keyboard flags
};

// The set-up, in the order the start sends it; the only list of these bytes.
inline constexpr SetupChange setup_changes[] = {
    // Alt sent as ESC, then the terminal's own setting back.
    {TerminalChange::alt_sends_escape, "\x1b[?1036s\x1b[?1036h", "\x1b[?1036r", false},
    // Autowrap off while the program runs.
    {TerminalChange::autowrap, "\x1b[?7l", "\x1b[?7h", false},
    // kitty's keyboard protocol: the disambiguate flag pushed, and popped.
    {TerminalChange::kitty_keys, "\x1b[>1u", "\x1b[<u", true},
    // The terminal's cursor hidden; the renderer shows and hides it with the same bytes.
    {TerminalChange::cursor_hidden, "\x1b[?25l", "\x1b[?25h", false},
};

// The entry of a set-up change; asking for another change does not compile.
consteval const SetupChange& setup_change(TerminalChange change) {
    for (const SetupChange& entry : setup_changes) {
        if (entry.change == change) return entry;
    }
    throw "not a set-up change";
}

struct LedgerEntry {
    TerminalChange change;
    std::string give_back;  // the bytes that undo it; empty for the settings and the keyboard
};

struct TerminalLedger {
    std::vector<LedgerEntry> entries;  // in the order made
    int changes = 0;                   // counts every record and give-back
};

bool ledger_holds(const TerminalLedger& ledger, TerminalChange change);
// Records a change that was just made. A change already recorded keeps its entry: what gives
// it back is what the terminal had before the program first touched it.
void ledger_record(TerminalLedger& ledger, TerminalChange change, std::string_view give_back);
// The bytes that give back every recorded change, the last made first.
std::string ledger_give_back_bytes(const TerminalLedger& ledger);
// The recorded byte changes were given back: only the settings and the keyboard stay
// recorded, which the signal handling gives back and takes again itself.
void ledger_given_back(TerminalLedger& ledger);

}  // namespace zorble
