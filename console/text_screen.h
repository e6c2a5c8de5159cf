#pragma once
// The text screen: W x H cells of character code and colour attribute, a scrolling text
// view of rows 1 to H - 1, the key line on row H, and a logical cursor whose column is
// W + 1 while a wrap is pending. Output goes to the screen, to the redirected standard
// output stream, or nowhere, by the output route.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/frame.h"

namespace zorble {

inline constexpr int max_screen_columns = 80;
inline constexpr int max_screen_rows = 50;

struct TextScreen {
    int width = 80;
    int height = 25;
    int view_top = 1;
    int view_bottom = 24;
    int cursor_row = 1;
    int cursor_column = 1;  // width + 1 while a wrap is pending
    std::uint8_t current_attribute = 7;
    std::uint8_t clear_attribute = 7;
    int foreground = 7;
    int background = 0;
    bool key_line_shown = false;
    bool output_redirected = false;
    bool input_redirected = false;
    bool line_echoed = false;  // the terminal the keys come from echoes the line as typed
    bool line_entry_mode = false;
    bool echo_to_console = false;
    int stream_column = 1;
    std::array<Cell, max_screen_columns * max_screen_rows> cells{};

    bool holding_255 = false;          // line-entry mode: a 255 waits for the next code
    bool scroll_at_first_use = false;  // started on row H: the view scrolls once, later

    // What the console has still to pass on: to the display, and to standard output.
    std::array<RowSpan, max_screen_rows> changed{};  // per row, the columns written since
    int changed_top = 0;                             // the rows written: top..bottom; 0: none
    int changed_bottom = 0;
    ScrollHint scrolled;
    int cleared = -1;  // the attribute of a clear of the whole screen; -1: none
    int bells = 0;     // saturates: bells between two flushes ring as one
    CursorShape cursor_shape = CursorShape::hidden;
    std::string stream_bytes;
};

// What the system says about the console when the screen opens.
struct ScreenStart {
    int columns = 80;
    int rows = 25;
    int cursor_row = 1;
    int cursor_column = 1;
    bool output_redirected = false;
    bool input_redirected = false;
    bool line_echoed = false;  // the keys come from a terminal that echoes the line itself
};

void open_text_screen(TextScreen& screen, const ScreenStart& start);
void close_text_screen(TextScreen& screen);

Cell& cell_at(TextScreen& screen, int row, int column);
const Cell& cell_at(const TextScreen& screen, int row, int column);
// Notes that columns first..last of the row were written (every write of the screen's own
// notes itself), and forgets the notes once a frame has passed them on.
void mark_changed(TextScreen& screen, int row, int first, int last);
void forget_changes(TextScreen& screen);
FrameChanges changes_of(const TextScreen& screen);

void put_char(TextScreen& screen, std::uint8_t code);
void put_text(TextScreen& screen, std::string_view text);
void new_line(TextScreen& screen);
void scroll_view(TextScreen& screen);
void refresh_key_line(TextScreen& screen);
void toggle_key_line(TextScreen& screen);
void sound_bell(TextScreen& screen);

// Runs the scroll that a start on row H left for the first operation reaching the screen.
void reach_screen(TextScreen& screen);
// Whether output goes to the screen now (and so moves the logical cursor).
bool output_reaches_screen(const TextScreen& screen);
// The column that printing works from: the cursor's, or the stream's when redirected.
int print_column(const TextScreen& screen);

}  // namespace zorble
