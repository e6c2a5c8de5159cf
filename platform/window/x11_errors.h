#pragma once
// An X error that comes late and means nothing, kept from ending the process. SDL wakes its
// own wait for events with a client message sent to the window from a second connection to
// the X server; at the end that message can reach the server after the window is gone, and
// the BadWindow it earns is read when SDL closes that connection, where Xlib's default
// handler ends the process with status 1 (seen under load, 2 runs in 12). Only that error is
// dropped; every other goes on to the handler that was there before. No X11 name leaves
// this file's source.

namespace zorble {

// Installs the handler; call it before SDL_Init: SDL puts its own handler in front of it
// and, when it quits, gives back the one it found, this one, before it closes its
// connections (where the late error is read).
void x11_drop_late_wakeup_errors();

}  // namespace zorble
