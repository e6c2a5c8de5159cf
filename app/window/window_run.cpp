/*
 * Opens the window with the requested settings and returns its display record, or prints one line
 * and exits with status 2. The window also gets a callback that ends the run through the program's
 * normal end steps, then by SIGHUP.
 */
#include "app/window/window_run.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "platform/window/window_display.h"

namespace zorble {
namespace {

constexpr int no_window_status = 2;

[[noreturn]] void fail(const std::string& reason) {
    std::fprintf(stderr, "zorble: %s\n", reason.c_str());
    std::exit(no_window_status);
}

// After the end steps, the process ends by SIGHUP, as a hangup of the terminal ends it.
[[noreturn]] void end_as_hung_up() {
    // An inherited ignore would make raise do nothing, so the default action comes back first; if
    // the signal is blocked, _Exit still ends the process, with 128 + 1 = 129.
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

void hang_up(void* context) {
    Program& program = static_cast<Zorble*>(context)->program;
    // Set before end_program, so that this run leaves by the signal and not by the finish routine
    // installed earlier.
    program.finish = end_as_hung_up;
    end_program(program);
}

}  // namespace

Display open_window(const WindowRequest& request, Zorble& program) {
    static WindowDisplay window;
    WindowOptions options;
    std::optional<VgaMode> mode = vga_mode_named(request.mode);
    if (!mode) fail("no such mode: '" + request.mode + "' (80x25, 40x25, 80x43 or 80x50)");
    options.mode = *mode;
    options.fullscreen = request.fullscreen;
    options.close_at_end = request.close_at_end;
    options.font_path = request.font;
    std::string error;
    if (!window_open(window, options, error)) fail(error);
    window.hang_up = hang_up;
    // Must point to the whole Zorble, since hang_up casts it back to that type.
    window.hang_up_context = &program;
    return window_display(window);
}

}  // namespace zorble
