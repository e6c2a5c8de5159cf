#pragma once
// The line editor: one line of up to 255 characters typed at the cursor, shown while it is
// edited, returned at Enter. Keys come from a key source: the keyboard, or the bytes of a
// redirected standard input.
#include <array>
#include <cstdint>
#include <string>

#include "console/text_screen.h"
#include "lifetime/program.h"
#include "platform/pc/pc_key.h"

namespace zorble {

inline constexpr int line_limit = 255;
inline constexpr int typed_ahead_limit = 16;

struct KeySource {
    void* context = nullptr;
    bool keyboard = true;  // false: bytes of a redirected standard input
    bool (*key_waiting)(void* context) = nullptr;
    // The next key; false at the end of a redirected standard input.
    bool (*next_key)(void* context, PcKey& key) = nullptr;
};

struct LineEntry {
    std::array<std::uint8_t, line_limit> text{};
    int length = 0;
    int cursor = 0;
    bool insert_mode = false;
    std::array<std::uint8_t, typed_ahead_limit> typed_ahead{};
    int typed_count = 0;
    bool done = false;
    int redraw_from = 0;
    int old_cursor = 0;
    int old_length = 0;
};

// The control codes (below 32) that the line editor enters as text: those that are neither
// a command nor refused. A key source hands a typed glyph with another code below 32 on as
// refused.
ControlCodes line_editor_text_controls();

// Reads one line. Ctrl+C and Ctrl+Break end the program through break_program; the end of
// a redirected standard input raises error 62.
std::string read_line(TextScreen& screen, KeySource& keys, Program& program);

}  // namespace zorble
