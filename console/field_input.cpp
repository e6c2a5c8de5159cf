/*
 * Prompts for a line again and again until one holds an acceptable text field. Each round reads a
 * line, scans it for its field, and then makes a stored text from the characters found. A line
 * that goes on after its field, or whose text can't be made, is refused and the prompt is shown
 * again. The scan returns a view into the line, so the line must outlive the making of the text.
 */
#include "console/field_input.h"

#include "lifetime/messages.h"
#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

bool is_skipped(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_blanks(std::string_view line, std::size_t at) {
    while (at < line.size() && is_skipped(line[at]))
        ++at;
    return at;
}

FieldScan scan_quoted(std::string_view line, std::size_t opening) {
    std::size_t closing = line.find('"', opening + 1);
    // Without a closing quote the field is the rest of the line, trailing blanks included, and the
    // line is accepted.
    if (closing == std::string_view::npos) return {line.substr(opening + 1), true};
    std::string_view field = line.substr(opening + 1, closing - opening - 1);
    return {field, skip_blanks(line, closing + 1) == line.size()};
}

FieldScan scan_unquoted(std::string_view line, std::size_t first) {
    std::size_t comma = line.find(',', first);
    std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    // Drops trailing spaces but not tabs. In "ab , c" the field is "ab", and the comma marks the
    // line as going on.
    while (end > first && line[end - 1] == ' ')
        --end;
    return {line.substr(first, end - first), comma == std::string_view::npos};
}

// Makes the text with the error trap set: an error while making it comes back here.
bool make_field_text(FieldInput input, std::string_view characters, Text& text,
                     std::uint16_t& error_code) {
    ErrorTrap& trap = input.program.error_trap;
    trap = {true, false, 0};
    try {
        text = make_text(input.storage, characters);
    } catch (const RuntimeError& error) {
        report_runtime_error(input.program, error.code);
    }
    // Read the outcome before the trap is reset, as the reset wipes both the sprung flag and the
    // code.
    bool made = !trap.sprung;
    error_code = trap.code;
    trap = {};
    return made;
}

void refuse_line(TextScreen& screen) {
    new_line(screen);
    put_text(screen, *find_message(message::redo_from_start));
    new_line(screen);
}

}  // namespace

// A blank line gives an empty field that ends the line, so it counts as an answer.
FieldScan scan_text_field(std::string_view line) {
    std::size_t first = skip_blanks(line, 0);
    if (first < line.size() && line[first] == '"') return scan_quoted(line, first);
    return scan_unquoted(line, first);
}

Text input_text_field(FieldInput input, std::string_view prompt, std::uint8_t flags) {
    TextScreen& screen = input.screen;
    for (;;) {
        put_text(screen, prompt);
        if (!(flags & suppress_question_mark)) put_text(screen, "? ");
        std::string line = read_line(screen, input.keys, input.program);
        if (!(flags & suppress_line_end)) new_line(screen);
        FieldScan field = scan_text_field(line);
        Text text;
        std::uint16_t error_code = 0;
        if (!make_field_text(input, field.characters, text, error_code)) {
            new_line(screen);
            put_text(screen, report_message(error_code));
        } else if (field.ends_line) {
            return text;
        } else {
            // The text was made before the line was judged, so a refused one is released here
            // rather than left behind on every retry.
            release_text(input.storage, text);
        }
        refuse_line(screen);
    }
}

}  // namespace zorble
