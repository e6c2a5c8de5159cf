#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/program_display.h"
#include "app/zorble.h"
#include "platform/streams/standard_streams.h"
#include "platform/window/vga_painter.h"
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
    "      --window   show the PC's screen in a window of its own (zorble-window)\n"
    "\n"
    "The window's options, with --window:\n"
    "      --mode=MODE     the text mode: 80x25 (the default), 40x25, 80x43 or 80x50\n"
    "      --fullscreen    start full screen (Alt+Enter switches)\n"
    "      --close-at-end  close the window at the end, not at the next key\n"
    "      --font=FILE     a TrueType pixel font or a PSF console font of the PC\n"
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

// The window's settings, each an option of its own; those with a value take it as
// --mode=40x25 or as --mode 40x25.
enum class WindowSetting { none, mode, fullscreen, close_at_end, font };

// What the command line asks for; a usage error instead has the first line of its message.
// A run is shown on the display named (empty: the first of the table of displays).
struct Request {
    Answer answer = Answer::run;
    std::string error;
    std::string_view display = {};
    zorble::WindowRequest window = {};
    std::string_view window_option = {};  // the first of the window's options given
};

// An option that picks a display runs the program (answer run) on the display it names.
struct LongOption {
    std::string_view name;
    Answer answer;
    std::string_view display = {};
    WindowSetting setting = WindowSetting::none;
    bool takes_value = false;
};
constexpr LongOption long_options[] = {
    {"help", Answer::help},
    {"version", Answer::version},
    {"window", Answer::run, "window"},
    {"mode", Answer::run, {}, WindowSetting::mode, true},
    {"fullscreen", Answer::run, {}, WindowSetting::fullscreen},
    {"close-at-end", Answer::run, {}, WindowSetting::close_at_end},
    {"font", Answer::run, {}, WindowSetting::font, true},
};

struct ShortOption {
    char letter;
    Answer answer;
};
constexpr ShortOption short_options[] = {{'h', Answer::help}, {'V', Answer::version}};

// The bytes of the valid UTF-8 character that `text` starts with; 0 when it starts none.
std::size_t utf8_length(std::string_view text) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(0);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || text.size() < length) return 0;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t at = 2; at < length; ++at) {
        if ((byte(at) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Whether the bytes are a control character: C0, DEL, or C1 (0x80 to 0x9F) as a byte of
// its own or as UTF-8 (U+0080 to U+009F), which an 8-bit terminal would act on.
bool is_control(std::string_view bytes) {
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 32 || first == 127 || (first >= 0x80 && first <= 0x9F)) return true;
    return bytes.size() == 2 && first == 0xC2 && static_cast<unsigned char>(bytes[1]) <= 0x9F;
}

// An argument quoted for a message: its control characters as octal escapes, so that an
// argument can send nothing to the terminal but visible text.
std::string quoted(std::string_view argument) {
    std::string text = "'";
    while (!argument.empty()) {
        std::string_view character =
            argument.substr(0, std::max<std::size_t>(1, utf8_length(argument)));
        argument.remove_prefix(character.size());
        if (!is_control(character)) {
            text += character;
            continue;
        }
        for (unsigned char c : character) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            text += escape;
        }
    }
    return text + "'";
}

// The window's mode names, for a message.
std::string mode_names() {
    std::string names;
    for (const zorble::VgaMode& mode : zorble::vga_modes) {
        names += (names.empty() ? "" : ", ") + std::string(mode.name);
    }
    return names;
}

// Takes a window option's setting into the request; false, with the error, for a value it
// cannot take.
bool take_setting(const LongOption& option, std::string_view value, Request& request) {
    zorble::WindowRequest& window = request.window;
    if (request.window_option.empty()) request.window_option = option.name;
    switch (option.setting) {
        case WindowSetting::mode:
            if (!zorble::vga_mode_named(value)) {
                request.error =
                    "invalid mode " + quoted(value) + " for '--mode' (" + mode_names() + ")";
                return false;
            }
            window.mode = value;
            break;
        case WindowSetting::fullscreen:
            window.fullscreen = true;
            break;
        case WindowSetting::close_at_end:
            window.close_at_end = true;
            break;
        case WindowSetting::font:
            window.font = value;
            break;
        case WindowSetting::none:
            break;
    }
    return true;
}

// The option a long option's name (or a start of it) names: the one it is whole, or the
// one it starts; nullptr, with the error, where none or several match.
const LongOption* find_long_option(std::string_view argument, std::string_view name,
                                   std::string& error) {
    const LongOption* found = nullptr;
    std::string possibilities;
    int matches = 0;
    for (const LongOption& option : long_options) {
        if (option.name == name) return &option;
        if (name.empty() || !option.name.starts_with(name)) continue;
        found = &option;
        ++matches;
        possibilities += " '--" + std::string(option.name) + "'";
    }
    if (matches == 1) return found;
    error = matches == 0
                ? "unrecognized option " + quoted(argument)
                : "option " + quoted(argument) + " is ambiguous; possibilities:" + possibilities;
    return nullptr;
}

// --name, --name=value, or the start of a name, as GNU's getopt_long takes them; an option
// with a value takes the next argument where no '=' gives it (next_taken is then set).
Request read_long_option(std::string_view argument, const char* next, bool& next_taken,
                         Request& request) {
    std::string_view text = argument.substr(2);
    std::string_view name = text.substr(0, text.find('='));
    std::string error;
    const LongOption* option = find_long_option(argument, name, error);
    if (!option) return {Answer::run, error};
    std::string dashed = "--" + std::string(option->name);
    bool has_value = name.size() < text.size();
    if (has_value && !option->takes_value) {
        return {Answer::run, "option " + quoted(dashed) + " doesn't allow an argument"};
    }
    std::string_view value = has_value ? text.substr(name.size() + 1) : std::string_view{};
    if (option->takes_value && !has_value) {
        if (!next) return {Answer::run, "option " + quoted(dashed) + " requires an argument"};
        value = next;
        next_taken = true;
    }
    if (option->setting != WindowSetting::none && !take_setting(*option, value, request)) {
        return {Answer::run, request.error};
    }
    return {option->answer, "", option->display};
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
    Request result;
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
        bool next_taken = false;
        Request request = argument[1] == '-'
                              ? read_long_option(argument, argv[i + 1], next_taken, result)
                              : read_short_options(argument);
        if (request.answer != Answer::run || !request.error.empty()) return request;
        if (!request.display.empty()) result.display = request.display;
        if (next_taken) ++i;
    }
    if (operand) return {Answer::run, "extra operand " + quoted(*operand)};
    // The window program shows the window whether or not --window is given.
    if (!zorble::program_shows_window() && !result.window_option.empty() &&
        result.display != "window") {
        return {Answer::run, "option '--" + std::string(result.window_option) +
                                 "' is the window's: give it with --window"};
    }
    return result;
}

[[noreturn]] void report_write_error(int failure) {
    std::fprintf(stderr, "zorble: write error: %s\n", std::strerror(failure));
    std::exit(write_error_status);
}

// A standard output that was closed at the start is a failed write, though /dev/null
// stands in its place.
[[noreturn]] void answer_with(std::string_view text, bool output_closed) {
    if (output_closed) report_write_error(EBADF);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) report_write_error(errno);
    std::exit(0);
}

// Every end of a run, once the end steps are done: output lost to a failed write is said
// once, as GNU's close_stdout says it. A reader that closed the pipe ends the program by
// SIGPIPE, silently, as it ends GNU's tools; where that signal was ignored at the start,
// it is a failure like any other.
[[noreturn]] void end_run(int failure) {
    if (failure == 0) std::exit(0);
    if (failure == EPIPE) raise(SIGPIPE);
    report_write_error(failure);
}

[[noreturn]] void report_usage_error(const std::string& error) {
    std::fprintf(stderr, "zorble: %s\nTry 'zorble --help' for more information.\n", error.c_str());
    std::exit(usage_error_status);
}

// The options answer, and a usage error is reported, before anything else runs, so that
// none of them touches the terminal. Returns, when the program is to run, the display it
// runs on and the window's settings.
Request answer_command_line(int argc, char** argv, bool output_closed) {
    Request request = read_command_line(argc, argv);
    if (!request.error.empty()) report_usage_error(request.error);
    if (request.answer == Answer::help) answer_with(help_text, output_closed);
    if (request.answer == Answer::version) answer_with(version_text, output_closed);
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    zorble::ClosedStreams closed = zorble::open_missing_standard_streams();
    Request request = answer_command_line(argc, argv, closed.output);
    // The program's one record: 61,616 bytes of text pool and the screen, kept out of
    // the stack.
    static zorble::Zorble program;
    program.console.display =
        zorble::open_program_display(request.display, request.window, program, argv);
    zorble::register_routines(program);
    // Every end leaves through exit: a thrown ProgramExit would cost the first throw's
    // unwinding set-up, a large share of a short run.
    program.program.finish = [] { end_run(program.console.output.failure); };
    zorble::start_program(program.program);
}
