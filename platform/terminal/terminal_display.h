#pragma once
// The terminal as a display of the PC console: the terminal found at start, its keyboard in
// raw mode, and the renderer that sends it what changed in each frame. Behind the Display
// record, so that the console knows none of it.
#include <string>

#include "platform/pc/display.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal.h"

namespace zorble {

struct TerminalDisplay {
    Terminal terminal;
    Renderer renderer;
    Keyboard keyboard;
    bool drawing = false;         // the terminal shows the screen
    std::string bytes;            // not yet written to the terminal
    int ledger_changes_sent = 0;  // the ledger's changes that the terminal has been sent
    int restore_made_sent = 0;    // the renderer's restore bytes last given to the terminal
    Frame last;                   // the frame shown last, drawn again after a resize or a stop
};

// The Display record of routines on this terminal display.
Display terminal_display(TerminalDisplay& display);

}  // namespace zorble
