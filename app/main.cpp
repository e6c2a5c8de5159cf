#include <cstdlib>

#include "app/zorble.h"
#include "platform/standard_streams.h"

int main() {
    zorble::open_missing_standard_streams();
    // The program's one record: 61,616 bytes of text pool and the screen, kept out of
    // the stack.
    static zorble::Zorble program;
    zorble::register_routines(program);
    // Every end leaves through exit: a thrown ProgramExit would cost the first throw's
    // unwinding set-up, a large share of a short run.
    program.program.finish = [] { std::exit(0); };
    zorble::start_program(program.program);
}
