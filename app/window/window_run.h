#pragma once
// The window program's display: the window opened as the command line asks, the close
// button ending the run as a hangup ends it.
#include "app/window_launch.h"
#include "app/zorble.h"
#include "platform/pc/display.h"

namespace zorble {

// The window's Display record for the program. Where no window can be opened (no display,
// no font, a mode it has not), the reason as one line on standard error and status 2,
// nothing shown.
Display open_window(const WindowRequest& request, Zorble& program);

}  // namespace zorble
