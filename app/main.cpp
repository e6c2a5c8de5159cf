#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/zorble.h"
#include "platform/standard_streams.h"
#include "zorble_version.h"

namespace {

constexpr std::string_view help_text =
    "Usage: zorble [--help | --version]\n"
    "Asks for a word and writes it backwards, centred, in blinking red, with the case of\n"
    "every letter swapped. The word is typed on one line with a line editor; with standard\n"
    "input or output redirected, the line is read and the output written as plain bytes.\n"
    "The program takes no other arguments: any other argument is ignored.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The keys of the line editor and the rest: man zorble\n";

constexpr std::string_view version_text = "zorble " ZORBLE_VERSION "\n";

[[noreturn]] void answer_with(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::exit(0);
}

// --help and --version answer before anything else runs, so neither touches the terminal;
// the first of them wins, and "--" ends the options. Every other argument is ignored.
void answer_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return;
        if (argument == "--help") answer_with(help_text);
        if (argument == "--version") answer_with(version_text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    zorble::open_missing_standard_streams();
    answer_options(argc, argv);
    // The program's one record: 61,616 bytes of text pool and the screen, kept out of
    // the stack.
    static zorble::Zorble program;
    zorble::register_routines(program);
    // Every end leaves through exit: a thrown ProgramExit would cost the first throw's
    // unwinding set-up, a large share of a short run.
    program.program.finish = [] { std::exit(0); };
    zorble::start_program(program.program);
}
