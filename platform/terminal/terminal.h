#pragma once
// The terminal that stands in for the PC screen and keyboard: which device it is, its
// traits and size, raw mode, and giving everything back at every end.
#include <termios.h>

#include <string>
#include <string_view>

#include "platform/terminal/terminal_ledger.h"
#include "platform/terminal/terminal_traits.h"

namespace zorble {

struct Terminal {
    int screen_fd = -1;  // where the screen is drawn: standard output, else /dev/tty; -1: none
    bool screen_opened = false;  // screen_fd was opened here and is closed at the end
    int key_fd = -1;             // standard input, when it is a terminal; -1 otherwise
    TerminalTraits traits;
    TerminalLedger ledger;  // every change made to the terminal, with what gives it back
    std::string restore;    // the prebuilt bytes a signal end sends: the ledger given back
    termios saved{};        // the key terminal's settings before raw mode
    bool raw = false;
    // Bytes waiting when raw mode came in, typed while the settings before it turned CR into
    // LF (ICRNL); 0 without ICRNL.
    int typed_before_raw = 0;
};

bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Finds the screen terminal and its traits (from the terminal profile), and changes nothing;
// an unknown size is 25 x 80. A terminal that cannot place its cursor (a dumb one) is
// neither screen nor keyboard.
void terminal_open(Terminal& terminal);
// Raw mode on the key terminal (when there is one), without flushing typed keys, and the
// signal handling of the whole run (see platform/terminal/signals.h): a fatal signal, SIGTERM,
// SIGHUP, SIGQUIT and SIGTSTP give the terminal back. Raw mode is recorded in the ledger.
void terminal_enter_raw(Terminal& terminal);
// Replaces the bytes that give the terminal back at a signal end (as the screen now shows).
void terminal_set_restore(Terminal& terminal, std::string restore);
// Writes all the bytes to the screen terminal, retrying interrupted and short writes and
// waiting while a terminal left non-blocking is full; errors are ignored (the screen may be
// gone).
void terminal_write(const Terminal& terminal, std::string_view bytes);
// The terminal's size now; false when it cannot be told (no screen, or a size of 0).
bool terminal_size(const Terminal& terminal, int& rows, int& columns);
// Gives the terminal back its settings and removes the signal handling; closes the screen
// if it was opened here. The caller writes the final bytes (which end with the restore
// bytes) before. Safe to call when raw mode was never entered.
void terminal_leave(Terminal& terminal);

}  // namespace zorble
