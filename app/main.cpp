#include "app/zorble.h"

int main() {
    // The program's one record: 61,616 bytes of text pool and the screen, kept out of
    // the stack.
    static zorble::Zorble program;
    zorble::register_routines(program);
    try {
        zorble::start_program(program.program);
    } catch (const zorble::ProgramExit&) {
    }
    return 0;
}
