#include "platform/terminal/terminal_display.h"

#include <time.h>

#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_profile.h"

namespace zorble {
namespace {

TerminalDisplay& of(void* state) {
    return *static_cast<TerminalDisplay*>(state);
}

// Asks the terminal where its cursor is and, where it answers them in order, its cursor
// shape and colour and whether it speaks kitty's keyboard protocol. A stop meanwhile would
// give the terminal back while the replies are due, and they would be shown: it waits.
void ask_terminal(TerminalDisplay& display, DisplayOpening& opening) {
    TerminalTraits& traits = display.terminal.traits;
    sigset_t previous = hold_signals();
    const QuestionsAsked asked{.position = traits.asks_position,
                               .shape = traits.asks_cursor_shape,
                               .more = traits.answers_in_order};
    TerminalAnswers answers =
        keyboard_ask_terminal(display.keyboard, display.terminal.screen_fd, asked);
    release_signals(previous);
    if (answers.position) {
        opening.cursor_row = answers.row;
        opening.cursor_column = answers.column;
    }
    profile_take_answers(traits, answers);
}

// Finds the terminal, takes its keyboard into raw mode (Ctrl+C arrives as a key) and asks
// where its cursor is. A terminal that cannot place its cursor (a dumb one) gets not one
// escape byte: the screen goes out as the stream bytes, and the line comes as its own line
// editing gives it, echoed by the terminal as it is typed.
void open(void* state, DisplayOpening& opening) {
    TerminalDisplay& display = of(state);
    Terminal& terminal = display.terminal;
    terminal_open(terminal);
    bool dumb = !terminal.traits.places_cursor;
    bool input_is_terminal = terminal.key_fd >= 0;
    display.drawing = terminal.screen_fd >= 0;
    opening.columns = terminal.traits.columns;
    opening.rows = terminal.traits.rows;
    opening.output_redirected = !standard_output_is_terminal() || dumb;
    opening.input_redirected = !input_is_terminal;
    opening.line_echoed = dumb && standard_input_is_terminal() && standard_output_is_terminal();
    opening.shows_screen = display.drawing;
    // Raw mode on the keyboard, and the signal handling that gives the terminal back.
    terminal_enter_raw(terminal);
    if (!input_is_terminal) return;
    Keyboard& keyboard = display.keyboard;
    keyboard_open(keyboard, terminal.key_fd, terminal.traits.utf8);
    keyboard.decoder.codeset = terminal.traits.codeset;
    // Only st sends ESC[P for Delete: elsewhere it is Pause (the Linux console) or F1.
    keyboard.decoder.st_keys = terminal.traits.st_keys;
    keyboard.decoder.text_controls = opening.text_controls;
    keyboard.typed_before_raw = terminal.typed_before_raw;
    keyboard.ledger = &terminal.ledger;
    // A terminal that may not be asked (its entry says not how) is asked nothing.
    if (display.drawing && terminal.traits.asks_position) ask_terminal(display, opening);
    take_stop_give_back();  // nothing was set up yet: a stop meanwhile gave back the settings
}

void start(void* state, const Frame& first) {
    TerminalDisplay& display = of(state);
    if (!display.drawing) return;
    renderer_start(display.renderer, display.terminal.traits, first, display.bytes,
                   &display.terminal.ledger);
}

// A stop that gave the terminal back, or a resize, that came since the last frame (with the
// last key, say) is taken before the frame is drawn, so that the frame is set up and sized
// as the terminal now is.
void take_terminal_events(TerminalDisplay& display) {
    int rows = 0;
    int columns = 0;
    if (take_signal_event(SignalEvent::resize) && terminal_size(display.terminal, rows, columns)) {
        renderer_resize(display.renderer, rows, columns);
    }
    if (take_stop_give_back()) renderer_given_back(display.renderer);
}

// The end's frame is drawn for the size in force, whether or not its SIGWINCH has been seen:
// one that lands while the end holds the signals back is handled only after the frame.
void take_size_in_force(TerminalDisplay& display) {
    int rows = 0;
    int columns = 0;
    const TerminalTraits& drawn_for = display.renderer.traits;
    if (terminal_size(display.terminal, rows, columns) &&
        (rows != drawn_for.rows || columns != drawn_for.columns)) {
        renderer_resize(display.renderer, rows, columns);
    }
}

// Writes the bytes for the terminal; before them, what a signal end must send once the
// terminal shows them (the ledger given back and the fresh line below what they show), as
// the renderer keeps them ready, given to the handlers only where they changed.
// Where the bytes change what the ledger holds, no handler runs between the two, so that
// a signal end gives back what was set up, no more.
void restore_and_write(TerminalDisplay& display) {
    Terminal& terminal = display.terminal;
    if (display.renderer.restore_made != display.restore_made_sent) {
        terminal_set_restore(terminal, display.renderer.restore);
        display.restore_made_sent = display.renderer.restore_made;
    }
    terminal_write(terminal, display.bytes);
    display.bytes.clear();
}

void send_to_terminal(TerminalDisplay& display) {
    int changes = display.terminal.ledger.changes;
    if (changes == display.ledger_changes_sent) {
        restore_and_write(display);
        return;
    }
    sigset_t previous = hold_signals();
    restore_and_write(display);
    display.ledger_changes_sent = changes;
    release_signals(previous);
}

void show(void* state, const Frame& frame, int bells) {
    TerminalDisplay& display = of(state);
    if (!display.drawing) return;
    take_terminal_events(display);
    render_frame(display.renderer, frame, display.bytes);
    if (bells > 0) display.bytes += '\a';
    send_to_terminal(display);
    // Drawn again, the frame has no scroll, clear or changed columns left to pass on.
    display.last = frame;
    display.last.scroll = {};
    display.last.cleared = -1;
    display.last.changed = {};
}

// The last frame, the terminal given back, and its cursor on a fresh line below what the
// program wrote.
void close(void* state, const Frame& frame, int bells) {
    TerminalDisplay& display = of(state);
    Terminal& terminal = display.terminal;
    if (display.drawing) {
        sigset_t previous = hold_signals();
        take_terminal_events(display);
        take_size_in_force(display);
        // Bells since the last flush ring too, as they would have at the next one.
        if (bells > 0) display.bytes += '\a';
        render_final(display.renderer, frame, display.bytes);
        terminal_write(terminal, display.bytes);
        display.bytes.clear();
        // The terminal has everything back and is on its fresh line: a signal until the
        // leave only puts the settings back.
        terminal_set_restore(terminal, "");
        release_signals(previous);
    }
    terminal_leave(terminal);
}

bool key_waiting(void* state) {
    return keyboard_key_waiting(of(state).keyboard);
}

void begin_wait(void* state) {
    keyboard_begin_wait(of(state).keyboard);
}

// After a continue the cells are redrawn; the next show also sets the terminal up again
// where the stop gave it back.
void redraw(void* state, bool resized) {
    TerminalDisplay& display = of(state);
    int rows = 0;
    int columns = 0;
    if (!resized) {
        renderer_invalidate(display.renderer);
    } else if (terminal_size(display.terminal, rows, columns)) {
        renderer_resize(display.renderer, rows, columns);
    }
    show(state, display.last, 0);
}

PcKey wait_key(void* state) {
    return keyboard_wait_key(of(state).keyboard, {state, redraw});
}

void discard_keys(void* state) {
    Keyboard& keyboard = of(state).keyboard;
    if (keyboard.fd >= 0) keyboard_discard(keyboard);
}

void pause(void*, long milliseconds) {
    timespec pause{milliseconds / 1000, milliseconds % 1000 * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

Display terminal_display(TerminalDisplay& display) {
    return {&display,    open,       start,    show,         close,
            key_waiting, begin_wait, wait_key, discard_keys, pause};
}

}  // namespace zorble
