// The field rules for one text field: any line gives the field and the verdict that a
// plain reading of the rules gives, and the field is a part of the line itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/field_input.h"

namespace {

struct Field {
    std::string_view characters;
    bool accepted;
};

bool skipped(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Leading blanks, tabs and line feeds are skipped. A quoted field runs to the next quote
// or the end; after its closing quote only skipped characters may follow. An unquoted
// field runs to the first comma or the end, blanks at its end removed; a comma refuses it.
Field reference_field(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && skipped(line[at]))
        ++at;
    if (at < line.size() && line[at] == '"') {
        std::size_t first = at + 1;
        std::size_t closing = first;
        while (closing < line.size() && line[closing] != '"')
            ++closing;
        if (closing == line.size()) return {line.substr(first), true};
        std::size_t after = closing + 1;
        while (after < line.size() && skipped(line[after]))
            ++after;
        return {line.substr(first, closing - first), after == line.size()};
    }
    std::size_t end = at;
    while (end < line.size() && line[end] != ',')
        ++end;
    bool comma = end < line.size();
    while (end > at && line[end - 1] == ' ')
        --end;
    return {line.substr(at, end - at), !comma};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    zorble::FieldScan scan = zorble::scan_text_field(line);
    Field wanted = reference_field(line);
    bool inside_line = scan.characters.empty() ||
                       (scan.characters.data() >= line.data() &&
                        scan.characters.data() + scan.characters.size() <= line.data() + size);
    if (scan.characters != wanted.characters || scan.ends_line != wanted.accepted || !inside_line) {
        std::abort();
    }
    return 0;
}
