/*
 * Applies one key or byte at a time to a ReferenceEntry, which holds the line, the cursor and all
 * other state. Plain characters gather in typed_ahead and reach the text as a group, which fits
 * whole or is refused whole. reference_key and reference_byte meet in character_key, which picks a
 * command, a bell or plain text; commands, refused keys and the end of input enter the waiting
 * group first. The cursor must lie between 0 and the length of the text, and each operation keeps
 * it there.
 */
#include "fuzz/reference_editor.h"

#include <algorithm>

namespace zorble::fuzz {
namespace {

constexpr std::size_t longest_line = 255;
constexpr std::size_t typed_ahead_room = 16;

// perform acts on off alone through the table; the flipped row gets its change in the ctrl('R')
// case.
enum class Mode { off, unchanged, flipped };

bool is_word_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void enter_group(ReferenceEntry& entry, const std::string& group) {
    std::size_t cursor = static_cast<std::size_t>(entry.cursor);
    // Insert mode counts the whole line, overwriting only where the group ends. With 250
    // characters and the cursor at 0, six more are refused in insert mode (256 > 255) but
    // overwrite without a bell otherwise.
    std::size_t end = entry.insert_mode ? entry.text.size() + group.size() : cursor + group.size();
    if (end > longest_line) {
        ++entry.bells;
        return;
    }
    if (entry.insert_mode) {
        entry.text.insert(cursor, group);
    } else {
        // Overwriting past the end lengthens the line: "abc" with the cursor at 2 and the group
        // "xy" becomes "abxy".
        if (entry.text.size() < cursor + group.size()) entry.text.resize(cursor + group.size());
        entry.text.replace(cursor, group.size(), group);
    }
    entry.cursor += static_cast<int>(group.size());
}

void enter_typed_ahead(ReferenceEntry& entry) {
    if (entry.typed_ahead.empty()) return;
    // The group is taken out before it is tried, so one that does not fit is lost with a single
    // bell and not tried again.
    std::string group = entry.typed_ahead;
    entry.typed_ahead.clear();
    enter_group(entry, group);
}

void add_character(ReferenceEntry& entry, std::uint8_t character) {
    // A seventeenth character sends the sixteen before it into the line and starts a new group.
    if (entry.typed_ahead.size() == typed_ahead_room) enter_typed_ahead(entry);
    entry.typed_ahead += static_cast<char>(character);
}

int length(const ReferenceEntry& entry) {
    return static_cast<int>(entry.text.size());
}

void delete_at(ReferenceEntry& entry, int index) {
    entry.text.erase(static_cast<std::size_t>(index), 1);
}

// The commands by the character that gives them (the key table), and what each does to
// the mode first.
struct Command {
    int character;
    int scan;
    Mode mode;
};
// No std::uint8_t equals -1, so the Del row is never found by character, only by its scan code.
constexpr int no_character = -1;
constexpr int no_scan = -1;

constexpr Command command_keys[] = {
    {ctrl('M'), no_scan, Mode::off},                 // Enter
    {ctrl('C'), scan::ctrl_break, Mode::unchanged},  // Stop
    {ctrl(']'), scan::left, Mode::off},              // one left
    {ctrl('\\'), scan::right, Mode::off},            // one right
    {ctrl('K'), scan::home, Mode::off},              // start of line
    {ctrl('N'), scan::end, Mode::off},               // end of line
    {ctrl('B'), scan::ctrl_left, Mode::off},         // previous word
    {ctrl('F'), scan::ctrl_right, Mode::off},        // next word
    {ctrl('E'), scan::ctrl_end, Mode::off},          // erase to end
    {ctrl('['), no_scan, Mode::off},                 // erase line
    {ctrl('U'), no_scan, Mode::off},                 // erase line
    {ctrl('J'), no_scan, Mode::off},                 // nothing
    {ctrl('H'), no_scan, Mode::unchanged},           // delete left
    {no_character, scan::del, Mode::unchanged},      // delete
    {ctrl('I'), no_scan, Mode::unchanged},           // tab
    {ctrl('R'), scan::insert, Mode::flipped},        // insert mode
    {ctrl('T'), no_scan, Mode::unchanged},           // key legend
};

// Performs the command that `character` gives in the key table (the scan codes are first
// turned into the character of the same command).
void perform(ReferenceEntry& entry, const Command& command) {
    // The waiting characters go in before the mode changes, so they are entered in the mode they
    // were typed in.
    enter_typed_ahead(entry);
    if (command.mode == Mode::off) entry.insert_mode = false;
    int& cursor = entry.cursor;
    switch (command.character) {
        case ctrl('M'):
            entry.done = true;
            break;
        case ctrl('C'):
            // Kept before the cursor jumps to the end, since the old position is lost after that.
            entry.end_of_line_from = cursor;
            cursor = length(entry);
            entry.stopped = true;
            break;
        case ctrl(']'):
            if (cursor > 0) --cursor;
            break;
        case ctrl('\\'):
            if (cursor < length(entry)) {
                ++cursor;
            } else {
                // At the end of the line a space is typed ahead instead of entered, so it can
                // still be refused along with its group.
                add_character(entry, ' ');
            }
            break;
        case ctrl('K'):
            cursor = 0;
            break;
        case ctrl('N'):
            cursor = length(entry);
            break;
        case ctrl('B'):
            // Skips separators, then the word before them: in "ab  cd" the cursor goes from 6 to
            // 4, and from 4 to 0.
            while (cursor > 0 && !is_word_character(entry.text[cursor - 1]))
                --cursor;
            while (cursor > 0 && is_word_character(entry.text[cursor - 1]))
                --cursor;
            break;
        case ctrl('F'):
            // Skips the rest of the word, then the separators: in "ab  cd" the cursor goes from 0
            // to 4, and from 4 to the end.
            while (cursor < length(entry) && is_word_character(entry.text[cursor]))
                ++cursor;
            while (cursor < length(entry) && !is_word_character(entry.text[cursor]))
                ++cursor;
            break;
        case ctrl('E'):
            entry.text.resize(static_cast<std::size_t>(cursor));
            break;
        case ctrl('['):
        case ctrl('U'):
            entry.text.clear();
            cursor = 0;
            break;
        case ctrl('J'):
            break;
        case ctrl('H'):
            if (length(entry) == 0) break;
            // At column 0 the cursor stays and the first character goes: "abc" becomes "bc". From
            // 2 it becomes "ac" with the cursor at 1.
            if (cursor > 0) --cursor;
            delete_at(entry, cursor);
            break;
        case no_character:  // Del
            if (cursor < length(entry)) delete_at(entry, cursor);
            break;
        case ctrl('I'):
            // Fills up to the next multiple of 8: three spaces from 5, eight from 8. As one group
            // it is refused whole, so overwriting from 250 needs 256 and only rings the bell.
            enter_group(entry, std::string(static_cast<std::size_t>(8 - cursor % 8), ' '));
            break;
        case ctrl('R'):
            entry.insert_mode = !entry.insert_mode;
            break;
        case ctrl('T'):
            entry.key_line_shown = !entry.key_line_shown;
            break;
    }
}

const Command* command_for_character(int character) {
    for (const Command& command : command_keys)
        if (command.character == character) return &command;
    return nullptr;
}

const Command* command_for_scan(int scan) {
    for (const Command& command : command_keys)
        if (command.scan == scan) return &command;
    return nullptr;
}

bool refused_character(int character) {
    return character == ctrl('G') || character == ctrl('L') || character == ctrl('^') ||
           character == ctrl('_');
}

bool refused_scan(int code) {
    using namespace scan;
    const int single[] = {up,        down,         ctrl_home, ctrl_page_down,    page_up,
                          page_down, ctrl_page_up, shift_tab, ctrl_print_screen, ctrl_2};
    bool alt_letter = (code >= alt_q && code <= alt_p) || (code >= alt_a && code <= alt_l) ||
                      (code >= alt_z && code <= alt_m);
    bool alt_digit = code >= alt_1 && code <= alt_equals;
    // One range covers F1 to F10 under every modifier, so it relies on those scan codes following
    // each other without a gap.
    bool f1_to_f10_with_a_modifier = code >= shift_f1 && code <= alt_f10;
    bool f11_f12_with_a_modifier = code >= shift_f11 && code <= alt_f12;
    return std::find(std::begin(single), std::end(single), code) != std::end(single) ||
           alt_letter || alt_digit || f1_to_f10_with_a_modifier || f11_f12_with_a_modifier;
}

bool function_scan(int code) {
    return (code >= scan::f1 && code <= scan::f10) || code == scan::f11 || code == scan::f12;
}

void character_key(ReferenceEntry& entry, std::uint8_t character) {
    if (const Command* command = command_for_character(character)) {
        perform(entry, *command);
    } else if (refused_character(character)) {
        enter_typed_ahead(entry);
        ++entry.bells;
    } else {
        add_character(entry, character);
    }
}

}  // namespace

void reference_before_wait(ReferenceEntry& entry, bool key_waiting) {
    // While keys wait, the group keeps growing; when it is entered decides which characters are
    // refused together.
    if (!key_waiting) enter_typed_ahead(entry);
}

void reference_key(ReferenceEntry& entry, PcKey key) {
    // Dropped before anything else, so even the waiting characters stay where they are.
    if (key.character == 253) return;
    // A character outranks the scan code, which is looked at only when the character is 0.
    if (key.character != 0) return character_key(entry, key.character);
    if (const Command* command = command_for_scan(key.scan)) {
        perform(entry, *command);
    } else if (function_scan(key.scan)) {
        enter_typed_ahead(entry);
    } else if (refused_scan(key.scan)) {
        enter_typed_ahead(entry);
        ++entry.bells;
    }
}

void reference_byte(ReferenceEntry& entry, std::uint8_t byte) {
    // Byte 0 becomes the text character 254, while a byte 254 itself is refused with a bell below.
    if (byte == 0) return add_character(entry, 254);
    if (byte == 254) {
        enter_typed_ahead(entry);
        ++entry.bells;
        return;
    }
    character_key(entry, byte);
}

void reference_end_of_input(ReferenceEntry& entry) {
    // Entered first so that end_of_line_from counts them: "ab" waiting on an empty line gives 2.
    enter_typed_ahead(entry);
    entry.end_of_line_from = entry.cursor;
    entry.cursor = length(entry);
}

std::string reference_input_bytes(const std::string& raw) {
    std::string bytes;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\n') {
            // Looks back in raw, not in the output, so "\r\n\n" gives two carriage returns: only
            // the first line feed is dropped.
            bytes += raw[i];
        } else if (i == 0 || raw[i - 1] != '\r') {
            bytes += '\r';
        }
    }
    return bytes;
}

}  // namespace zorble::fuzz
