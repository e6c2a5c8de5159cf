#pragma once
// The terminal that stands in for the PC screen and keyboard: which device it is, its
// traits and size, raw mode, and giving everything back at every end.
#include <termios.h>

#include <string>
#include <string_view>

#include "platform/renderer.h"

namespace zorble {

struct Terminal {
    int screen_fd = -1;  // where the screen is drawn: standard output, else /dev/tty; -1: none
    bool screen_opened = false;  // screen_fd was opened here and is closed at the end
    int key_fd = -1;             // standard input, when it is a terminal; -1 otherwise
    TerminalTraits traits;
    std::string restore;  // the prebuilt bytes that give the terminal its modes back
    termios saved{};      // the key terminal's settings before raw mode
    bool raw = false;
};

bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Finds the screen terminal and its traits (codeset, TERM, size). Changes nothing.
void terminal_open(Terminal& terminal);
// Raw mode on the key terminal, without flushing typed keys, and the signal handling of
// the whole run (a fatal signal, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP give the terminal back).
void terminal_enter_raw(Terminal& terminal);
// Writes all the bytes to the screen terminal, retrying interrupted writes.
void terminal_write(const Terminal& terminal, std::string_view bytes);
// The terminal's size now; false when it cannot be told.
bool terminal_size(const Terminal& terminal, int& rows, int& columns);
// Gives the terminal back what it had (settings and modes) and removes the signal handling.
// The cells keep what the program drew.
void terminal_leave(Terminal& terminal);

}  // namespace zorble
