#include "console/console.h"

#include <time.h>

#include "lifetime/messages.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_profile.h"

namespace zorble {
namespace {

// How long the key prompt ignores the keyboard before it drops what was typed.
constexpr long key_prompt_pause_ms = 200;
// The stream bytes held while redirected input keeps coming: past this they are written,
// so that what is held stays small however much is read.
constexpr std::size_t stream_bytes_held = 4096;

// With both streams redirected the line is read unseen: the cursor is never shown.
Frame frame_of(const TextScreen& screen) {
    bool unseen = screen.input_redirected && screen.output_redirected;
    return {screen.width,         screen.height,
            screen.cells.data(),  screen.cursor_row,
            screen.cursor_column, unseen ? CursorShape::hidden : screen.cursor_shape,
            screen.scrolled,      screen.cleared};
}

// Asks the terminal where its cursor is and, where it answers them in order, its cursor
// shape and colour and whether it speaks kitty's keyboard protocol. A stop meanwhile would
// give the terminal back while the replies are due, and they would be shown: it waits.
void ask_terminal(Console& console, ScreenStart& start) {
    TerminalTraits& traits = console.terminal.traits;
    sigset_t previous = hold_signals();
    TerminalAnswers answers = keyboard_ask_terminal(console.keyboard, console.terminal.screen_fd,
                                                    traits.answers_in_order);
    release_signals(previous);
    if (answers.position) {
        start.cursor_row = answers.row;
        start.cursor_column = answers.column;
    }
    profile_take_answers(traits, answers);
}

// A stop that gave the terminal back, or a resize, that came since the last frame (with the
// last key, say) is taken before the frame is drawn, so that the frame is set up and sized
// as the terminal now is.
void take_terminal_events(Console& console) {
    int rows = 0;
    int columns = 0;
    if (take_signal_event(SignalEvent::resize) && terminal_size(console.terminal, rows, columns)) {
        renderer_resize(console.renderer, rows, columns);
    }
    if (take_stop_give_back()) renderer_given_back(console.renderer);
}

// Writes the bytes for the terminal; before them, what a signal end must send once the
// terminal shows them (the ledger given back and the fresh line below what they show).
// Where the bytes change what the ledger holds, no handler runs between the two, so that
// a signal end gives back what was set up, no more.
void send_to_terminal(Console& console, const Frame& frame) {
    bool ledger_changed = console.terminal.ledger.changes != console.ledger_changes_sent;
    sigset_t previous{};
    if (ledger_changed) previous = hold_signals();
    terminal_set_restore(console.terminal, renderer_restore_bytes(console.renderer, frame));
    terminal_write(console.terminal, console.terminal_bytes);
    console.terminal_bytes.clear();
    console.ledger_changes_sent = console.terminal.ledger.changes;
    if (ledger_changed) release_signals(previous);
}

void redraw(void* context, bool resized) {
    Console& console = *static_cast<Console*>(context);
    int rows = 0;
    int columns = 0;
    // After a continue the cells are redrawn; the flush also sets the terminal up again
    // where the stop gave it back.
    if (!resized) {
        renderer_invalidate(console.renderer);
    } else if (terminal_size(console.terminal, rows, columns)) {
        renderer_resize(console.renderer, rows, columns);
    }
    flush_console(console);
}

PcKey wait_for_key(Console& console) {
    keyboard_begin_wait(console.keyboard);
    flush_console(console);
    return keyboard_wait_key(console.keyboard, {&console, redraw});
}

bool keyboard_has_key(void* context) {
    return keyboard_key_waiting(static_cast<Console*>(context)->keyboard);
}

bool keyboard_next_key(void* context, PcKey& key) {
    key = wait_for_key(*static_cast<Console*>(context));
    return true;
}

bool input_next_byte(void* context, PcKey& key) {
    Console& console = *static_cast<Console*>(context);
    // Before a wait, which may be long, and whenever enough is held.
    if (!input_ready(console.input) || console.screen.stream_bytes.size() >= stream_bytes_held)
        flush_console(console);
    int byte = read_input_byte(console.input);
    if (byte < 0) return false;
    key = {static_cast<std::uint8_t>(byte), 0};
    return true;
}

void pause_for(long milliseconds) {
    timespec pause{0, milliseconds * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

void open_console(Console& console) {
    terminal_open(console.terminal);
    // A terminal that cannot place its cursor (a dumb one) gets not one escape byte: the
    // screen goes out as the stream bytes, and the line comes as its own line editing gives
    // it, echoed by the terminal as it is typed.
    bool dumb = !console.terminal.traits.places_cursor;
    bool input_is_terminal = console.terminal.key_fd >= 0;
    console.drawing = console.terminal.screen_fd >= 0;
    ScreenStart start{
        .columns = console.terminal.traits.columns,
        .rows = console.terminal.traits.rows,
        .output_redirected = !standard_output_is_terminal() || dumb,
        .input_redirected = !input_is_terminal,
        .line_echoed = dumb && standard_input_is_terminal() && standard_output_is_terminal()};
    // Raw mode on the keyboard, and the signal handling that gives the terminal back.
    terminal_enter_raw(console.terminal);
    if (input_is_terminal) {
        keyboard_open(console.keyboard, console.terminal.key_fd, console.terminal.traits.utf8);
        // Only st sends ESC[P for Delete: elsewhere it is Pause (the Linux console) or F1.
        console.keyboard.decoder.st_keys = console.terminal.traits.st_keys;
        console.keyboard.typed_before_raw = console.terminal.typed_before_raw;
        console.keyboard.ledger = &console.terminal.ledger;
        if (console.drawing) ask_terminal(console, start);
        take_stop_give_back();  // nothing was set up yet: a stop meanwhile gave back the settings
        console.keys = {&console, true, keyboard_has_key, keyboard_next_key};
    } else {
        console.keys = {&console, false, nullptr, input_next_byte};
    }
    open_text_screen(console.screen, start);
    if (console.drawing) {
        renderer_start(console.renderer, console.terminal.traits, frame_of(console.screen),
                       console.terminal_bytes, &console.terminal.ledger);
    }
}

void flush_console(Console& console) {
    TextScreen& screen = console.screen;
    if (!screen.stream_bytes.empty()) {
        write_standard_output(console.output, screen.stream_bytes);
        screen.stream_bytes.clear();
    }
    if (console.drawing) {
        take_terminal_events(console);
        Frame frame = frame_of(screen);
        render_frame(console.renderer, frame, console.terminal_bytes);
        if (screen.bells > 0) console.terminal_bytes += '\a';
        send_to_terminal(console, frame);
    }
    screen.scrolled = {};
    screen.cleared = -1;
    screen.bells = 0;
}

void close_console(Console& console) {
    TextScreen& screen = console.screen;
    close_text_screen(screen);
    screen.cursor_shape = CursorShape::hidden;
    write_standard_output(console.output, screen.stream_bytes);
    screen.stream_bytes.clear();
    if (console.drawing) {
        sigset_t previous = hold_signals();
        take_terminal_events(console);
        // Bells since the last flush ring too, as they would have at the next one.
        if (screen.bells > 0) console.terminal_bytes += '\a';
        Frame frame = frame_of(screen);
        render_final(console.renderer, frame, console.terminal_bytes);
        terminal_write(console.terminal, console.terminal_bytes);
        console.terminal_bytes.clear();
        // The terminal has everything back and is on its fresh line: a signal until the
        // leave only puts the settings back.
        terminal_set_restore(console.terminal, "");
        release_signals(previous);
    }
    screen.bells = 0;
    terminal_leave(console.terminal);
}

void show_key_prompt(Console& console) {
    TextScreen& screen = console.screen;
    if (screen.input_redirected || screen.output_redirected) return;
    new_line(screen);
    put_text(screen, *find_message(message::hit_any_key));
    flush_console(console);
    pause_for(key_prompt_pause_ms);
    keyboard_discard(console.keyboard);
    wait_for_key(console);
    new_line(screen);
}

void discard_typed_keys(Console& console) {
    if (console.keyboard.fd >= 0) keyboard_discard(console.keyboard);
}

}  // namespace zorble
