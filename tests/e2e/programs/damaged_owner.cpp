// The program with its sequence replaced by one step that prints a text whose owner record
// is damaged, so that the end of that failure can be watched from outside. Built only for
// the tests.
#include "damaged_owner.h"

#include <cstdlib>

#include "app/displays.h"
#include "app/zorble.h"

int main() {
    static zorble::Zorble program;
    program.console.display = zorble::find_display({})->create();
    zorble::register_routines(program);
    program.program.start_routines.back() = {"print a damaged text",
                                             zorble::testing::print_damaged_text, &program};
    program.program.finish = [] { std::exit(0); };
    zorble::start_program(program.program);
}
