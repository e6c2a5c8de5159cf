/*
 * Swallows the BadWindow error of a SendEvent request and hands other X errors to the handler it
 * replaced.
 */
#include "platform/window/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace zorble {
namespace {

XErrorHandler earlier_handler = nullptr;

int drop_late_wakeup(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return earlier_handler != nullptr ? earlier_handler(display, error) : 0;
}

}  // namespace

void x11_drop_late_wakeup_errors() {
    const XErrorHandler earlier = XSetErrorHandler(drop_late_wakeup);
    // A second install finds this handler itself; saving it would make it call itself without end.
    if (earlier != drop_late_wakeup) earlier_handler = earlier;
}

}  // namespace zorble
