#pragma once
// The console: the screen model joined to what shows it and what feeds it. A display (the
// terminal, say) shows the model and gives the keys; with standard input redirected the
// keys come from its bytes instead; the stream bytes go to standard output.
#include "console/line_editor.h"
#include "console/text_screen.h"
#include "platform/pc/display.h"
#include "platform/streams/standard_streams.h"

namespace zorble {

struct Console {
    TextScreen screen;
    Display display;  // filled in by whoever picks the display, before the console opens
    StandardInput input;
    StandardOutput output;  // where the stream bytes go, and whether a write failed
    KeySource keys;
    bool drawing = false;  // the display shows the screen
};

// Opens the display (the keyboard in raw mode: Ctrl+C arrives as a key) and the screen
// model where the display's cursor stands.
void open_console(Console& console);
// Shows what changed on the display and sends the stream bytes to standard output.
void flush_console(Console& console);
// The last frame, and the display given back as it was found.
void close_console(Console& console);
// "Hit any key to return to system", when standard input and output are both the
// display: a pause, the typed keys dropped, one key awaited without echo.
void show_key_prompt(Console& console);
void discard_typed_keys(Console& console);

}  // namespace zorble
