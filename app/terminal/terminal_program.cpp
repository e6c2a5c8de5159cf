#include "app/displays.h"
#include "app/program_display.h"

namespace zorble {

bool program_shows_window() {
    return false;
}

Display open_program_display(std::string_view display_name, const WindowRequest&, Zorble&,
                             char** argv) {
    keep_program_arguments(argv);  // for the window program, which takes them on
    return find_display(display_name)->create();
}

}  // namespace zorble
