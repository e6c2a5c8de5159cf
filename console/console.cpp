#include "console/console.h"

#include "lifetime/messages.h"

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
    return {
        screen.width,      screen.height,        screen.cells.data(),
        screen.cursor_row, screen.cursor_column, unseen ? CursorShape::hidden : screen.cursor_shape,
        screen.scrolled,   screen.cleared,       changes_of(screen)};
}

PcKey wait_for_key(Console& console) {
    Display& display = console.display;
    display.begin_wait(display.state);
    flush_console(console);
    return display.wait_key(display.state);
}

bool display_has_key(void* context) {
    Display& display = static_cast<Console*>(context)->display;
    return display.key_waiting(display.state);
}

bool display_next_key(void* context, PcKey& key) {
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

}  // namespace

void open_console(Console& console) {
    Display& display = console.display;
    DisplayOpening opening{.text_controls = line_editor_text_controls()};
    display.open(display.state, opening);
    console.drawing = opening.shows_screen;
    if (opening.input_redirected) {
        console.keys = {&console, false, nullptr, input_next_byte};
    } else {
        console.keys = {&console, true, display_has_key, display_next_key};
    }
    open_text_screen(console.screen, {.columns = opening.columns,
                                      .rows = opening.rows,
                                      .cursor_row = opening.cursor_row,
                                      .cursor_column = opening.cursor_column,
                                      .output_redirected = opening.output_redirected,
                                      .input_redirected = opening.input_redirected,
                                      .line_echoed = opening.line_echoed});
    display.start(display.state, frame_of(console.screen));
}

void flush_console(Console& console) {
    TextScreen& screen = console.screen;
    if (!screen.stream_bytes.empty()) {
        write_standard_output(console.output, screen.stream_bytes);
        screen.stream_bytes.clear();
    }
    if (console.drawing)
        console.display.show(console.display.state, frame_of(screen), screen.bells);
    screen.scrolled = {};
    screen.cleared = -1;
    forget_changes(screen);
    screen.bells = 0;
}

void close_console(Console& console) {
    TextScreen& screen = console.screen;
    close_text_screen(screen);
    screen.cursor_shape = CursorShape::hidden;
    write_standard_output(console.output, screen.stream_bytes);
    screen.stream_bytes.clear();
    console.display.close(console.display.state, frame_of(screen), screen.bells);
    screen.bells = 0;
}

void show_key_prompt(Console& console) {
    TextScreen& screen = console.screen;
    if (screen.input_redirected || screen.output_redirected) return;
    new_line(screen);
    put_text(screen, *find_message(message::hit_any_key));
    flush_console(console);
    Display& display = console.display;
    display.pause(display.state, key_prompt_pause_ms);
    display.discard_keys(display.state);
    wait_for_key(console);
    new_line(screen);
}

// A console never given a display (the screen model alone, in a test) has no keys to drop.
void discard_typed_keys(Console& console) {
    Display& display = console.display;
    if (display.discard_keys != nullptr) display.discard_keys(display.state);
}

}  // namespace zorble
