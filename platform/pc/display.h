#pragma once
// A display of the PC console: what shows the screen model's frames and gives the PC's
// keys. The console knows only this record; each display (a terminal, a window) fills one
// with its own routines and state, as a video back end fills its record of routines.
#include "platform/pc/frame.h"
#include "platform/pc/pc_key.h"

namespace zorble {

// What a display tells the screen model when it opens, and what the console hands it.
struct DisplayOpening {
    int columns = 80;
    int rows = 25;
    int cursor_row = 1;  // where the display's cursor stands, 1-based
    int cursor_column = 1;
    bool output_redirected = false;  // standard output does not go to the display
    bool input_redirected = false;   // the keys come from standard input, not the display
    bool line_echoed = false;        // the display echoes the typed line itself
    bool shows_screen = false;       // something shows the frames (false: nothing is drawn)
    // Handed to the display: the control codes the line editor enters as text. A typed
    // glyph with another code below 32 is refused, never taken for that control key.
    ControlCodes text_controls = 0;
};

struct Display {
    void* state = nullptr;  // the display's own record, passed to every routine
    // Opens the display (takes the keyboard, sets up what it must) and says how the screen
    // model starts on it.
    void (*open)(void* state, DisplayOpening& opening) = nullptr;
    // The screen model opened as the opening said: its first frame, taken to be what the
    // display shows already where the program has not drawn. Nothing is shown yet.
    void (*start)(void* state, const Frame& first) = nullptr;
    // Shows the frame (only what changed since the last one); bells rung since then. The
    // frame's cells stay in place, unchanged while a key is awaited, so that a redraw
    // during the wait can show them again.
    void (*show)(void* state, const Frame& frame, int bells) = nullptr;
    // Shows the last frame and gives the display back as it was found; called whether or
    // not the display showed the screen.
    void (*close)(void* state, const Frame& frame, int bells) = nullptr;
    // Whether a key is waiting, without waiting for one.
    bool (*key_waiting)(void* state) = nullptr;
    // Marks the start of a wait for a key (a break that came before it is no break); called
    // before the frame for the wait is shown.
    void (*begin_wait)(void* state) = nullptr;
    // Takes the next key, waiting as long as it takes. A resize or a stop and continue
    // meanwhile shows the last frame again.
    PcKey (*wait_key)(void* state) = nullptr;
    // Drops every key typed so far.
    void (*discard_keys)(void* state) = nullptr;
    // Lets the time pass (the key prompt's pause) while the display stays shown.
    void (*pause)(void* state, long milliseconds) = nullptr;
};

}  // namespace zorble
