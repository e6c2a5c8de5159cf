#pragma once
// A second, deliberately plain reading of the line editor's rules, for the fuzz targets to
// hold the editor against: what the line, the cursor, the mode, the key line and the bells
// are after each key, with no screen at all.
#include <cstdint>
#include <string>

#include "platform/pc/pc_key.h"

namespace zorble::fuzz {

struct ReferenceEntry {
    std::string text;
    int cursor = 0;
    bool insert_mode = false;
    std::string typed_ahead;
    bool key_line_shown = false;
    int bells = 0;
    bool done = false;         // Enter
    bool stopped = false;      // Ctrl+C or Ctrl+Break
    int end_of_line_from = 0;  // Stop and the end of the input: where End of line started
};

// What the editor does before it waits: with nothing waiting, the typed-ahead characters
// are entered (only when the keys come from the keyboard).
void reference_before_wait(ReferenceEntry& entry, bool key_waiting);
// A key from the keyboard.
void reference_key(ReferenceEntry& entry, PcKey key);
// A byte of a redirected standard input.
void reference_byte(ReferenceEntry& entry, std::uint8_t byte);
// The end of a redirected standard input: End of line, the typed-ahead characters first.
void reference_end_of_input(ReferenceEntry& entry);

// The bytes a redirected standard input gives the editor: a line feed is a carriage return,
// and one right after a carriage return is dropped.
std::string reference_input_bytes(const std::string& raw);

}  // namespace zorble::fuzz
