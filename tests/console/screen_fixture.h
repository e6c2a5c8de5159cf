#pragma once
// Helpers for tests on the screen model: a fresh 80 x 25 screen and its rows as text.
#include <string>

#include "console/text_screen.h"

namespace zorble::testing {

inline TextScreen fresh_screen(ScreenStart start = {}) {
    TextScreen screen;
    open_text_screen(screen, start);
    return screen;
}

// The row's codes as characters, trailing blanks removed.
inline std::string row_text(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 1; column <= screen.width; ++column) {
        text += static_cast<char>(cell_at(screen, row, column).code);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct Position {
    int row;
    int column;
    friend bool operator==(Position, Position) = default;
};

inline Position cursor(const TextScreen& screen) {
    return {screen.cursor_row, screen.cursor_column};
}

}  // namespace zorble::testing
