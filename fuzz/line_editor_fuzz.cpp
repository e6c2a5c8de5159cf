// The line editor driven by keys that the key decoder makes of the input's bytes, the
// screen drawn by the renderer into a terminal emulator (libvterm) at every wait for a key,
// on a terminal with or without UTF-8 and background-colour erase, of 25 rows or of 24
// (where the terminal shows a window of the model):
// at each wait, when nothing is typed ahead, the terminal shows exactly the screen model,
// and the model shows exactly the line that a plain reading of the editing rules gives,
// with the cursor on the editing position, in the shape of the mode.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "fuzz/reference_editor.h"
#include "lifetime/runtime_error.h"
#include "platform/pc/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/renderer.h"

namespace zorble {
namespace {

using namespace std::chrono_literals;

constexpr int rows = 25;  // of the model
constexpr int columns = 80;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Terminal {
    VTerm* vterm;
    bool cursor_visible = true;
    int cursor_shape = 0;

    explicit Terminal(const TerminalTraits& traits) : vterm(vterm_new(traits.rows, columns)) {
        vterm_set_utf8(vterm, traits.utf8);
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, on_property, nullptr, nullptr, nullptr, nullptr,
        };
        VTermScreen* screen = vterm_obtain_screen(vterm);
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_reset(screen, 1);
    }
    ~Terminal() { vterm_free(vterm); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    static int on_property(VTermProp property, VTermValue* value, void* context) {
        Terminal& terminal = *static_cast<Terminal*>(context);
        if (property == VTERM_PROP_CURSORVISIBLE) terminal.cursor_visible = value->boolean;
        if (property == VTERM_PROP_CURSORSHAPE) terminal.cursor_shape = value->number;
        return 1;
    }
    void feed(const std::string& bytes) { vterm_input_write(vterm, bytes.data(), bytes.size()); }
    char32_t glyph(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vterm_obtain_screen(vterm), {row - 1, column - 1}, &cell);
        return cell.chars[0] == 0 ? U' ' : cell.chars[0];
    }
};

struct Session {
    explicit Session(const TerminalTraits& traits) : terminal(traits) {}

    TextScreen screen;
    Renderer renderer;
    Terminal terminal;
    std::vector<std::vector<PcKey>> bursts;
    std::size_t burst = 0;
    std::size_t index = 0;  // the next key of the burst
    fuzz::ReferenceEntry entry;
    bool key_taken = false;
    PcKey last_key;
    int entry_start = 0;  // the 0-based cell index, row by row, where the line begins
    int scrolls = 0;
    int bells = 0;
};

Frame frame_of(const TextScreen& screen) {
    return {screen.width,         screen.height,       screen.cells.data(), screen.cursor_row,
            screen.cursor_column, screen.cursor_shape, screen.scrolled};
}

// Draws the model as the console does before each wait, and takes over what it passes on.
void draw(Session& session) {
    std::string bytes;
    render_frame(session.renderer, frame_of(session.screen), bytes);
    session.terminal.feed(bytes);
    session.scrolls += session.screen.scrolled.count;
    session.bells += session.screen.bells;
    session.screen.scrolled = {};
    session.screen.bells = 0;
}

char32_t shown_glyph(std::uint8_t code, bool utf8) {
    std::string bytes;
    append_cell_glyph(bytes, code, utf8);
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(bytes[i] & 0xFF); };
    if (bytes.size() == 1) return byte(0);
    if (bytes.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

void check_terminal_shows_model(const Session& session) {
    const TextScreen& screen = session.screen;
    const Renderer& renderer = session.renderer;
    int top = renderer.window_top;
    for (int row = 1; row <= renderer.traits.rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (session.terminal.glyph(row, column) !=
                shown_glyph(cell_at(screen, row + top, column).code, renderer.traits.utf8))
                fault("the terminal does not show a cell of the model");
        }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(session.terminal.vterm), &cursor);
    if (cursor.row + 1 + top != screen.cursor_row || cursor.col + 1 != screen.cursor_column)
        fault("the terminal cursor is not the model cursor");
    int shape =
        session.entry.insert_mode ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
    if (!session.terminal.cursor_visible || session.terminal.cursor_shape != shape)
        fault("the terminal cursor is hidden or in the wrong shape");
}

// The cells from the line's start to the bottom of the view hold the line and then blanks;
// the key line holds the legend or blanks; the cursor stands on the editing position.
void check_model_shows_line(const Session& session) {
    const TextScreen& screen = session.screen;
    const std::string& text = session.entry.text;
    int start = session.entry_start - columns * session.scrolls;
    for (int cell = std::max(start, 0); cell < columns * (rows - 1); ++cell) {
        int index = cell - start;
        std::uint8_t wanted = index < static_cast<int>(text.size())
                                  ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(index)])
                                  : ' ';
        if (screen.cells[static_cast<std::size_t>(cell)].code != wanted)
            fault("a cell of the view does not show the line");
    }
    for (int column = 1; column <= columns; ++column) {
        int key = (column - 1) / 8 + 1;
        bool digit = column == 8 * (key - 1) + 1 || (key == 10 && column == 74);
        char wanted = ' ';
        if (session.entry.key_line_shown && digit)
            wanted = key == 10 ? "10"[column - 73] : '0' + key;
        if (cell_at(screen, rows, column).code != static_cast<std::uint8_t>(wanted))
            fault("the key line is wrong");
    }
    int cursor = start + session.entry.cursor;
    if (screen.cursor_row != cursor / columns + 1 || screen.cursor_column != cursor % columns + 1)
        fault("the cursor is not on the editing position");
    if (session.bells != session.entry.bells) fault("the bells differ");
}

bool key_waiting(void* context) {
    Session& session = *static_cast<Session*>(context);
    return session.burst < session.bursts.size() && session.index > 0 &&
           session.index < session.bursts[session.burst].size();
}

// The editor takes a key: the reference catches up with the key taken before, and at a
// wait with nothing waiting the screen is drawn and checked.
bool next_key(void* context, PcKey& key) {
    Session& session = *static_cast<Session*>(context);
    if (session.key_taken) fuzz::reference_key(session.entry, session.last_key);
    bool waiting = key_waiting(context);
    fuzz::reference_before_wait(session.entry, waiting);
    if (!waiting) {
        draw(session);
        check_terminal_shows_model(session);
        check_model_shows_line(session);
    }
    if (session.burst < session.bursts.size() &&
        session.index == session.bursts[session.burst].size()) {
        ++session.burst;
        session.index = 0;
    }
    if (session.burst >= session.bursts.size()) return false;
    key = session.bursts[session.burst][session.index++];
    session.key_taken = true;
    session.last_key = key;
    return true;
}

// The input: a byte for where the entry starts and one for the terminal, then pieces of
// terminal bytes, each a length byte and the bytes, a second apart; the keys of one piece
// come typed ahead.
std::vector<std::vector<PcKey>> decoded_bursts(const std::uint8_t* data, std::size_t size,
                                               bool utf8) {
    std::vector<std::vector<PcKey>> bursts;
    KeyDecoder decoder;
    decoder.utf8 = utf8;
    decoder.text_controls = line_editor_text_controls();
    KeyClock::time_point now{};
    for (std::size_t at = 0; at < size;) {
        std::size_t length = std::min<std::size_t>(data[at] % 24 + 1, size - at - 1);
        ++at;
        std::deque<PcKey> keys;
        decoder_feed(decoder, {reinterpret_cast<const char*>(data + at), length}, now, keys);
        decoder_tick(decoder, now + 500ms, keys);
        at += length;
        now += 1s;
        if (!keys.empty()) bursts.emplace_back(keys.begin(), keys.end());
    }
    return bursts;
}

void run(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return;
    TerminalTraits traits;
    traits.utf8 = (data[1] & 1) == 0;
    traits.bce = (data[1] & 2) == 0;
    traits.rows = data[1] & 4 ? rows - 1 : rows;
    auto session = std::make_unique<Session>(traits);
    session->bursts = decoded_bursts(data + 2, size - 2, traits.utf8);
    int start_row = data[0] % 24 + 1;
    int start_column = (data[0] * 7) % columns + 1;
    open_text_screen(session->screen, {columns, rows, start_row, start_column});
    session->entry_start = (start_row - 1) * columns + start_column - 1;
    std::string bytes;
    renderer_start(session->renderer, traits, frame_of(session->screen), bytes);
    session->terminal.feed(bytes);

    KeySource keys{session.get(), true, key_waiting, next_key};
    Program program;
    try {
        std::string line = read_line(session->screen, keys, program);
        fuzz::reference_key(session->entry, session->last_key);
        if (!session->entry.done || line != session->entry.text)
            fault("Enter returned another line");
    } catch (const RuntimeError& raised) {
        // Only the keys running out may end the entry so: the last key was taken by the
        // reference at that wait, and it neither ended nor stopped the entry.
        if (raised.code != error::input_past_end) fault("a run-time error in the editor");
        if (session->entry.done || session->entry.stopped)
            fault("the keys ran out after Enter or a stop");
    } catch (const ProgramExit&) {
        fuzz::reference_key(session->entry, session->last_key);
        if (!session->entry.stopped) fault("Ctrl+C where the rules do not stop");
    }
}

}  // namespace
}  // namespace zorble

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorble::run(data, size);
    return 0;
}
