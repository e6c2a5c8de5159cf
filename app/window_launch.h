#pragma once
// The window's options as the command line gives them, and the start of the window program
// from the terminal program: the window's libraries (SDL2, FreeType) are the window
// program's alone, so that the terminal program starts and installs as it always did.
#include <string>

#include "platform/pc/display.h"

namespace zorble {

struct WindowRequest {
    std::string mode = "80x25";  // the console's size: 80x25, 40x25, 80x43 or 80x50
    bool fullscreen = false;
    bool close_at_end = false;  // the window goes at the end at once, for scripts
    std::string font;           // a font file to take instead of the system's
};

// The program's arguments, kept at the start for the window program.
void keep_program_arguments(char** argv);
// Runs the window program in this process's place, with the program's arguments: the
// window's row of the table of displays. It is looked for beside the running program, then
// in the installed programs' folder, never on PATH. Where it is found nowhere or cannot run,
// a one-line error and status 2, nothing shown.
[[noreturn]] Display start_window_program();

}  // namespace zorble
