#pragma once
// The displays the console can be shown on, one row each: the name that picks it, what it
// is, and the routine that makes its record. The first row is the display of a plain run.
#include <span>
#include <string_view>

#include "platform/pc/display.h"

namespace zorble {

struct DisplayEntry {
    std::string_view name;
    std::string_view description;
    Display (*create)();  // the display's record, its state made once for the run
};

std::span<const DisplayEntry> displays();
// The row of that name; the first row for an empty name; nullptr when none has it.
const DisplayEntry* find_display(std::string_view name);

}  // namespace zorble
