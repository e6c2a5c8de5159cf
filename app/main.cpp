#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/displays.h"
#include "app/zorble.h"
#include "platform/streams/standard_streams.h"
#include "zorble_version.h"

namespace {

constexpr std::string_view help_text =
    "Usage: zorble [OPTION]\n"
    "Ask for a word and write it backwards, centred, in blinking red, with the case\n"
    "of every letter swapped. The word is typed on one line with a line editor; with\n"
    "standard input or output redirected, the line is read and the output written\n"
    "as plain bytes. zorble takes no operands.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "The keys, redirected input and output, the exit status and the environment:\n"
    "man zorble\n";

constexpr std::string_view version_text =
    "zorble " ZORBLE_VERSION "\n" ZORBLE_COPYRIGHT
    "\n"
    "License MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr int usage_error_status = 2;
constexpr int write_error_status = 1;

enum class Answer { run, help, version };

// What the command line asks for; a usage error instead has the first line of its message.
// A run is shown on the display named (empty: the first of the table of displays).
struct Request {
    Answer answer = Answer::run;
    std::string error;
    std::string_view display = {};
};

// An option that picks a display runs the program (answer run) on the display it names.
struct LongOption {
    std::string_view name;
    Answer answer;
    std::string_view display = {};
};
constexpr LongOption long_options[] = {{"help", Answer::help}, {"version", Answer::version}};

struct ShortOption {
    char letter;
    Answer answer;
};
constexpr ShortOption short_options[] = {{'h', Answer::help}, {'V', Answer::version}};

// An argument quoted for a message: its control characters as octal escapes, so that an
// argument can send nothing to the terminal but visible text.
std::string quoted(std::string_view argument) {
    std::string text = "'";
    for (unsigned char c : argument) {
        if (c < 32 || c == 127) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "'";
}

// --name, --name=value, or the start of a name, as GNU's getopt_long takes them (the two
// names start differently, so no start is ambiguous).
Request read_long_option(std::string_view argument) {
    std::string_view text = argument.substr(2);
    std::string_view name = text.substr(0, text.find('='));
    for (const LongOption& option : long_options) {
        if (name.empty() || !option.name.starts_with(name)) continue;
        if (name.size() < text.size()) {
            return {Answer::run, "option " + quoted("--" + std::string(option.name)) +
                                     " doesn't allow an argument"};
        }
        return {option.answer, "", option.display};
    }
    return {Answer::run, "unrecognized option " + quoted(argument)};
}

// -h, -V, or letters together (-hV): the first letter answers.
Request read_short_options(std::string_view argument) {
    char letter = argument[1];
    for (const ShortOption& option : short_options) {
        if (option.letter == letter) return {option.answer, ""};
    }
    return {Answer::run, "invalid option -- " + quoted(argument.substr(1, 1))};
}

// The options are read in order wherever they stand, and the first that answers or is
// wrong decides; of those that pick a display, the last. "--" ends them. An operand, before
// or after "--", is a usage error.
Request read_command_line(int argc, char** argv) {
    std::optional<std::string_view> operand;
    std::string_view display;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        bool option = !options_ended && argument.size() > 1 && argument[0] == '-';
        if (option && argument == "--") {
            options_ended = true;
            continue;
        }
        if (!option) {
            if (!operand) operand = argument;
            continue;
        }
        Request request =
            argument[1] == '-' ? read_long_option(argument) : read_short_options(argument);
        if (request.answer != Answer::run || !request.error.empty()) return request;
        if (!request.display.empty()) display = request.display;
    }
    if (operand) return {Answer::run, "extra operand " + quoted(*operand)};
    return {Answer::run, "", display};
}

[[noreturn]] void answer_with(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorble: write error: %s\n", std::strerror(errno));
        std::exit(write_error_status);
    }
    std::exit(0);
}

[[noreturn]] void report_usage_error(const std::string& error) {
    std::fprintf(stderr, "zorble: %s\nTry 'zorble --help' for more information.\n", error.c_str());
    std::exit(usage_error_status);
}

// The options answer, and a usage error is reported, before anything else runs, so that
// none of them touches the terminal. Returns, when the program is to run, the display it
// runs on.
const zorble::DisplayEntry& answer_command_line(int argc, char** argv) {
    Request request = read_command_line(argc, argv);
    if (!request.error.empty()) report_usage_error(request.error);
    if (request.answer == Answer::help) answer_with(help_text);
    if (request.answer == Answer::version) answer_with(version_text);
    return *zorble::find_display(request.display);
}

}  // namespace

int main(int argc, char** argv) {
    zorble::open_missing_standard_streams();
    const zorble::DisplayEntry& display = answer_command_line(argc, argv);
    // The program's one record: 61,616 bytes of text pool and the screen, kept out of
    // the stack.
    static zorble::Zorble program;
    program.console.display = display.create();
    zorble::register_routines(program);
    // Every end leaves through exit: a thrown ProgramExit would cost the first throw's
    // unwinding set-up, a large share of a short run.
    program.program.finish = [] { std::exit(0); };
    zorble::start_program(program.program);
}
