// Start-up and the end steps of the program, as the lists of routines that the lifetime
// runs in order, and the routines through which the report reaches standard output.
#include "app/zorble.h"
#include "console/console.h"

namespace zorble {
namespace {

Zorble& of(void* context) {
    return *static_cast<Zorble*>(context);
}

// ---- start-up ----

void clear_variables(void* context) {
    Zorble& zorble = of(context);
    zorble.sequence = WordReversal{};
    zorble.program.error_code = 0;
    zorble.program.error_trap = {};
    establish_float_settings();
}

void open_screen(void* context) {
    open_console(of(context).console);
}

void prepare_storage(void* context) {
    prepare_text_storage(of(context).storage);
}

void float_settings(void*) {
    establish_float_settings();
}

void enter_sequence(void* context) {
    run_word_reversal(of(context));
}

// ---- the end steps ----

void key_prompt(void* context) {
    Zorble& zorble = of(context);
    if (zorble.program.error_code != 0) show_key_prompt(zorble.console);
}

void close_screen(void* context) {
    close_console(of(context).console);
}

// ---- the report ----

// The floating-point settings come first: releasing the intermediate results may find
// the pool damaged and stop there.
void prepare_report(void* context) {
    establish_float_settings();
    release_intermediates(of(context).storage);
}

void write_report_text(void* context, std::string_view text) {
    TextScreen& screen = of(context).console.screen;
    for (char c : text)
        put_char(screen, static_cast<std::uint8_t>(c));
}

void report_line_end(void* context) {
    new_line(of(context).console.screen);
}

void discard_keys(void* context) {
    discard_typed_keys(of(context).console);
}

}  // namespace

void register_routines(Zorble& zorble) {
    void* context = &zorble;
    zorble.program.start_routines = {
        {"clear the variables and set the floating-point settings", clear_variables, context},
        {"open the text screen, with the keyboard in raw mode", open_screen, context},
        {"prepare the text storage", prepare_storage, context},
        {"set the floating-point settings again", float_settings, context},
        {"enter the word reversal sequence", enter_sequence, context},
    };
    zorble.program.end_routines = {
        {"show the key prompt after an error or a break", key_prompt, context},
        {"close the text screen and give the terminal back", close_screen, context},
    };
    zorble.program.report = {context, prepare_report, write_report_text, report_line_end,
                             discard_keys};
}

}  // namespace zorble
