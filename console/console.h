#pragma once
// The console: the screen model joined to what shows it and what feeds it. The terminal
// (when there is one) shows the model through the renderer; keys come from the terminal's
// keyboard or from a redirected standard input; the stream bytes go to standard output.
#include <string>

#include "console/line_editor.h"
#include "console/text_screen.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/renderer.h"
#include "platform/streams/standard_streams.h"
#include "platform/terminal/terminal.h"

namespace zorble {

struct Console {
    TextScreen screen;
    Terminal terminal;
    Renderer renderer;
    Keyboard keyboard;
    StandardInput input;
    StandardOutput output;  // where the stream bytes go, and whether a write failed
    KeySource keys;
    bool drawing = false;        // a terminal shows the screen
    std::string terminal_bytes;  // not yet written to the terminal
    int ledger_changes_sent = 0;  // the ledger's changes that the terminal has been sent
};

// Finds the terminal, takes its keyboard into raw mode (Ctrl+C arrives as a key), and
// opens the screen model at the terminal's cursor.
void open_console(Console& console);
// Sends what changed to the terminal and the stream bytes to standard output.
void flush_console(Console& console);
// The last frame, the terminal given back, and its cursor on a fresh line below what the
// program wrote.
void close_console(Console& console);
// "Hit any key to return to system", when standard input and output are both the
// terminal: a pause, the typed keys dropped, one key awaited without echo.
void show_key_prompt(Console& console);
void discard_typed_keys(Console& console);

}  // namespace zorble
