#pragma once
// Which display a program of the project runs on. The terminal program picks it from the
// table of displays (its window row starts the window program); the window program always
// shows the window. Each program links its own definition of these routines, so that
// main() is the same source for both.
#include <string_view>

#include "app/window_launch.h"
#include "app/zorble.h"
#include "platform/pc/display.h"

namespace zorble {

// Whether this program shows the window whatever the command line says.
bool program_shows_window();
// The display the run is shown on, from the display the command line named and the window's
// options; argv is kept for the window program, which takes the arguments on.
Display open_program_display(std::string_view display_name, const WindowRequest& window,
                             Zorble& program, char** argv);

}  // namespace zorble
