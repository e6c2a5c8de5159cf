// The program with its sequence replaced by one step that prints a text whose owner record
// is damaged, so that the end of that failure can be watched from outside. Built only for
// the tests.
#include "damaged_owner.h"

#include <cstdlib>

#include "app/zorble.h"
#include "console/printing.h"

namespace {

void print_damaged_text(void* context) {
    zorble::Zorble& program = *static_cast<zorble::Zorble*>(context);
    zorble::Text text = zorble::make_text(program.storage, "damaged");
    zorble::testing::damage_owner_record(program.storage, program.storage.intermediates[text.slot]);
    zorble::print_item(program.console.screen, program.storage, text, zorble::Ending::no_line_end);
}

}  // namespace

int main() {
    static zorble::Zorble program;
    zorble::register_routines(program);
    program.program.start_routines.back() = {"print a damaged text", print_damaged_text, &program};
    program.program.finish = [] { std::exit(0); };
    zorble::start_program(program.program);
}
