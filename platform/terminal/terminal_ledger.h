#pragma once
// The ledger of what the program changed on the terminal. Every change is recorded once, when
// it is first made, with what gives it back; every end gives back exactly what was recorded,
// in the reverse order, once. Pure: it holds bytes and says nothing to the terminal.
//
// The changes, in the order the start makes them, and what gives each back:
//   raw_settings       the key terminal's settings in raw mode   tcsetattr of those before
//   keyboard_mode      the Linux console's keyboard as key codes  its mode and lock flags before
//                      (taken at the first wait for a key)
//   alt_sends_escape   ESC[?1036s ESC[?1036h                     ESC[?1036r
//   autowrap           ESC[?7l                                   ESC[?7h
//   kitty_keys         ESC[>1u (where kitty's flags were told)   ESC[<u
//   cursor_hidden      ESC[?25l                                  ESC[?25h
// and later, when the renderer first makes them:
//   pen                an attribute                              ESC[0m
//   scroll_region      ESC[<t>;<b>r                              ESC7 ESC[r ESC8
//   cursor_shape       DECSCUSR 4 / 2 (ESC[?2c / ESC[?4c)        the shape told, or the profile's
//   cursor_colour      OSC 12                                    the colour told, then OSC 112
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
