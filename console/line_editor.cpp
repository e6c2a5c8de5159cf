/*
 * Reads and edits one line of text on the screen, from its first key to Enter. read_line loops: it
 * takes a key, classifies it through the command and refusal tables, and acts on it. Plain
 * characters gather in a small typed-ahead group and enter the line together, so a burst of keys
 * costs one redraw; commands, function keys and refused keys enter that group before anything
 * else. An edit of the text records the old cursor and length, changes the entry, then redraws
 * from those records. Between edits the screen cursor must stand on the character at entry.cursor,
 * because moves on the screen are relative.
 */
#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

// The screen, keys and program belong to the caller of read_line; the entry lives here and starts
// afresh with each call.
struct LineEditor {
    TextScreen& screen;
    KeySource& keys;
    Program& program;
    LineEntry entry;
};

constexpr std::uint8_t blank = 32;

// ---- the screen cursor and the characters of the line ----

void step_left(LineEditor& editor) {
    TextScreen& screen = editor.screen;
    // When output goes elsewhere, writing did not advance the screen cursor, so it must not be
    // moved back either.
    if (!output_reaches_screen(screen)) return;
    // Column 1 wraps to the last column of the row above; at row 1, column 1 the cursor stays put.
    if (screen.cursor_column > 1) {
        --screen.cursor_column;
    } else if (screen.cursor_row > 1) {
        --screen.cursor_row;
        screen.cursor_column = screen.width;
    }
}

void step_left(LineEditor& editor, int times) {
    for (int i = 0; i < times; ++i)
        step_left(editor);
}

// A 255 is passed twice: line-entry mode shows the pair as one glyph 255.
void write_line_char(LineEditor& editor, std::uint8_t code) {
    put_char(editor.screen, code);
    if (code == 255) put_char(editor.screen, code);
}

// At the end of the line a blank stands in, since text beyond length may still hold leftovers of
// deleted characters.
std::uint8_t char_at_cursor(const LineEntry& entry) {
    return entry.cursor < entry.length ? entry.text[entry.cursor] : blank;
}

// The cursor never rests beyond the right edge: the character under it goes to column 1
// of the next row, and the cursor steps back onto it.
void settle_right_edge(LineEditor& editor) {
    // A row of 80 filled to its last cell leaves the column at 81. One more character makes the
    // screen wrap and end at column 2 of the next row, and the step left gives column 1.
    if (editor.screen.cursor_column != editor.screen.width + 1) return;
    write_line_char(editor, char_at_cursor(editor.entry));
    step_left(editor);
}

// Call this before changing the entry: redraw_line needs the cursor and length that the screen
// still shows. Redrawing starts at the cursor unless the edit then sets another redraw_from.
void mark_for_redraw(LineEntry& entry) {
    entry.redraw_from = entry.cursor;
    entry.old_cursor = entry.cursor;
    entry.old_length = entry.length;
}

// The moves are relative, so they still fit when a write scrolls the view. Deleting the C of ABCDE
// with the cursor on it: DE is written, one blank covers the old E, one step undoes the blank, and
// two more reach the D.
void redraw_line(LineEditor& editor) {
    LineEntry& entry = editor.entry;
    step_left(editor, entry.old_cursor - entry.redraw_from);
    for (int i = entry.redraw_from; i < entry.length; ++i)
        write_line_char(editor, entry.text[i]);
    int erased = entry.old_length - entry.length;
    if (erased > 0) {
        for (int i = 0; i < erased; ++i)
            put_char(editor.screen, blank);
        step_left(editor, erased);
    }
    int back = entry.length - entry.cursor;
    step_left(editor, back);
    // When characters follow the cursor, the steps left have already brought it off the right
    // edge.
    if (back == 0) settle_right_edge(editor);
}

// ---- entering characters ----

void enter_group(LineEditor& editor, const std::uint8_t* characters, int count) {
    LineEntry& entry = editor.entry;
    // A group goes in whole or not at all. Inserting 8 characters into a line of 250 would give
    // 258, so the bell sounds and the line stays as it was; overwriting 5 from cursor 250 ends at
    // 255 and is accepted.
    int end = entry.insert_mode ? entry.length + count : entry.cursor + count;
    if (end > line_limit) {
        sound_bell(editor.screen);
        return;
    }
    mark_for_redraw(entry);
    std::uint8_t* at = entry.text.data() + entry.cursor;
    if (entry.insert_mode) {
        // The tail must move before the copy below overwrites it; source and target can overlap,
        // hence memmove.
        std::memmove(at + count, at, static_cast<std::size_t>(entry.length - entry.cursor));
        entry.length += count;
    } else {
        // Overwriting lengthens the line when it runs past the end: 3 characters at cursor 4 of a
        // line of 5 give length 7.
        entry.length = std::max(entry.length, entry.cursor + count);
    }
    std::memcpy(at, characters, static_cast<std::size_t>(count));
    entry.cursor += count;
    redraw_line(editor);
}

void enter_typed_ahead(LineEditor& editor) {
    LineEntry& entry = editor.entry;
    if (entry.typed_count == 0) return;
    int count = entry.typed_count;
    // Cleared whether or not the group fits, so a group refused for its length is dropped and not
    // tried again.
    entry.typed_count = 0;
    enter_group(editor, entry.typed_ahead.data(), count);
}

void add_typed_ahead(LineEditor& editor, std::uint8_t character) {
    LineEntry& entry = editor.entry;
    // Entering a full group empties it, which keeps the index below under the limit of 16.
    if (entry.typed_count == typed_ahead_limit) enter_typed_ahead(editor);
    entry.typed_ahead[entry.typed_count++] = character;
}

// ---- the editing commands ----

bool is_word_character(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Expects index below length, mark_for_redraw already called and the cursor at its final place.
// For delete_left the index is one before the old cursor, or 0 when the cursor was there.
void delete_at(LineEditor& editor, int index) {
    LineEntry& entry = editor.entry;
    std::uint8_t* at = entry.text.data() + index;
    std::memmove(at, at + 1, static_cast<std::size_t>(entry.length - index - 1));
    --entry.length;
    entry.redraw_from = index;
    redraw_line(editor);
}

void one_left(LineEditor& editor) {
    if (editor.entry.cursor == 0) return;
    step_left(editor);
    --editor.entry.cursor;
}

void one_right(LineEditor& editor) {
    LineEntry& entry = editor.entry;
    // There is nothing to step over at the end of the line, so a blank joins the typed-ahead group
    // and meets the length limit when that group is entered.
    if (entry.cursor == entry.length) {
        add_typed_ahead(editor, blank);
        return;
    }
    // Moving right writes the character again, which leaves any wrapping to the screen.
    write_line_char(editor, entry.text[entry.cursor]);
    ++entry.cursor;
    settle_right_edge(editor);
}

// The redraw does the moving: the characters from the old cursor on are written again, then the
// steps back cover the whole length.
void start_of_line(LineEditor& editor) {
    mark_for_redraw(editor.entry);
    editor.entry.cursor = 0;
    redraw_line(editor);
}

void end_of_line(LineEditor& editor) {
    mark_for_redraw(editor.entry);
    editor.entry.cursor = editor.entry.length;
    redraw_line(editor);
}

// In "ab, cd" with the cursor at 6, the first call stops at 4, on the c; the next passes the
// blank, the comma and the word, and stops at 0.
void previous_word(LineEditor& editor) {
    const LineEntry& entry = editor.entry;
    int i = entry.cursor;
    while (i > 0 && !is_word_character(entry.text[i - 1]))
        --i;
    while (i > 0 && is_word_character(entry.text[i - 1]))
        --i;
    while (editor.entry.cursor > i)
        one_left(editor);
}

// From 0 in "ab, cd" it passes ab, then the comma and blank, and stops at 4. The target never
// exceeds the length, so one_right adds no blank here.
void next_word(LineEditor& editor) {
    const LineEntry& entry = editor.entry;
    int i = entry.cursor;
    while (i < entry.length && is_word_character(entry.text[i]))
        ++i;
    while (i < entry.length && !is_word_character(entry.text[i]))
        ++i;
    while (editor.entry.cursor < i)
        one_right(editor);
}

void delete_left(LineEditor& editor) {
    LineEntry& entry = editor.entry;
    if (entry.length == 0) return;
    mark_for_redraw(entry);
    // At cursor 0 there is nothing to the left, and the character under the cursor is deleted
    // instead. The cursor moves after the marks are taken, so the redraw knows where the screen
    // cursor still stands.
    if (entry.cursor > 0) --entry.cursor;
    delete_at(editor, entry.cursor);
}

void delete_here(LineEditor& editor) {
    LineEntry& entry = editor.entry;
    if (entry.cursor == entry.length) return;
    mark_for_redraw(entry);
    delete_at(editor, entry.cursor);
}

void erase_to_end(LineEditor& editor) {
    mark_for_redraw(editor.entry);
    editor.entry.length = editor.entry.cursor;
    redraw_line(editor);
}

void erase_line(LineEditor& editor) {
    LineEntry& entry = editor.entry;
    mark_for_redraw(entry);
    // With redraw_from at 0 the redraw steps back to the start of the line and blanks old_length
    // cells.
    entry.cursor = entry.length = entry.redraw_from = 0;
    redraw_line(editor);
}

void tab(LineEditor& editor) {
    std::array<std::uint8_t, 8> blanks;
    blanks.fill(blank);
    // Stops count from the start of the line, not from the screen column: cursor 10 gives 6
    // blanks, cursor 8 gives 8. In overwrite mode the blanks replace characters.
    enter_group(editor, blanks.data(), 8 - editor.entry.cursor % 8);
}

void toggle_insert(LineEditor& editor) {
    editor.entry.insert_mode = !editor.entry.insert_mode;
}

void key_legend(LineEditor& editor) {
    toggle_key_line(editor.screen);
}

// Its key still has the effects of perform_command: the typed-ahead group is entered and insert
// mode goes off.
void nothing(LineEditor&) {}

// End of line as the end of an entry performs it: the keys typed ahead are entered first.
void finish_at_end_of_line(LineEditor& editor) {
    enter_typed_ahead(editor);
    end_of_line(editor);
}

void enter(LineEditor& editor) {
    TextScreen& screen = editor.screen;
    // Echo goes off first so that, with redirected output, the characters below reach the stream.
    // Line-entry mode stays on until they are out, because write_line_char relies on it to join a
    // doubled 255.
    screen.echo_to_console = false;
    int row = screen.cursor_row;
    int column = screen.cursor_column;
    // A terminal that echoed the line as it was typed has shown it once already.
    if (screen.output_redirected && !screen.line_echoed) {
        for (int i = 0; i < editor.entry.length; ++i)
            write_line_char(editor, editor.entry.text[i]);
    } else if (!screen.output_redirected) {
        end_of_line(editor);
    }
    // end_of_line may have moved the cursor; the position where Enter was pressed is restored, and
    // no line end is written here.
    screen.cursor_row = row;
    screen.cursor_column = column;
    screen.line_entry_mode = false;
    editor.entry.done = true;
}

// Does not set done: the entry is left through break_program, and by then the screen is already
// out of line-entry mode.
void stop(LineEditor& editor) {
    editor.screen.echo_to_console = false;
    editor.screen.line_entry_mode = false;
    finish_at_end_of_line(editor);
    break_program(editor.program);
}

// ---- the key table ----

enum class InsertRule : std::uint8_t { off, unchanged, flipped };

constexpr int no_scan = -1;  // scan 0 is Ctrl+Break's

struct Command {
    void (*perform)(LineEditor&);
    InsertRule insert;
    std::array<std::uint8_t, 2> characters;  // the characters that give it; 0: none
    int scan;                                // the extended key that gives it, or no_scan
};

// Enter is Ctrl+M, Esc Ctrl+[, Backspace Ctrl+H and Tab Ctrl+I.
constexpr Command commands[] = {
    {enter, InsertRule::off, {ctrl('M')}, no_scan},
    {stop, InsertRule::unchanged, {ctrl('C')}, scan::ctrl_break},
    {one_left, InsertRule::off, {ctrl(']')}, scan::left},
    {one_right, InsertRule::off, {ctrl('\\')}, scan::right},
    {start_of_line, InsertRule::off, {ctrl('K')}, scan::home},
    {end_of_line, InsertRule::off, {ctrl('N')}, scan::end},
    {previous_word, InsertRule::off, {ctrl('B')}, scan::ctrl_left},
    {next_word, InsertRule::off, {ctrl('F')}, scan::ctrl_right},
    {erase_to_end, InsertRule::off, {ctrl('E')}, scan::ctrl_end},
    {erase_line, InsertRule::off, {ctrl('['), ctrl('U')}, no_scan},
    {nothing, InsertRule::off, {ctrl('J')}, no_scan},
    {delete_left, InsertRule::unchanged, {ctrl('H')}, no_scan},
    {delete_here, InsertRule::unchanged, {}, scan::del},
    {tab, InsertRule::unchanged, {ctrl('I')}, no_scan},
    {toggle_insert, InsertRule::flipped, {ctrl('R')}, scan::insert},
    {key_legend, InsertRule::unchanged, {ctrl('T')}, no_scan},
};

// The control codes that are neither a command nor entered: the bell answers them.
constexpr std::uint8_t refused_characters[] = {ctrl('G'), ctrl('L'), ctrl('^'), ctrl('_')};

enum class KeyKind : std::uint8_t { character, command, function_key, refused, ignored };

// The character counts for kind character alone, and the command pointer is set for kind command
// alone.
struct KeyAction {
    KeyKind kind = KeyKind::ignored;
    std::uint8_t character = 0;
    const Command* command = nullptr;
};

const Command* command_for_character(std::uint8_t character) {
    // 0 marks an unused slot in the table, so without this test it would match the first row and
    // act as Enter.
    if (character == 0) return nullptr;
    for (const Command& command : commands) {
        if (command.characters[0] == character || command.characters[1] == character) {
            return &command;
        }
    }
    return nullptr;
}

bool is_refused_character(std::uint8_t character) {
    return std::find(std::begin(refused_characters), std::end(refused_characters), character) !=
           std::end(refused_characters);
}

// Rows without a key hold -1, which no byte equals, so scan 0 finds stop and nothing else.
const Command* command_for_scan(std::uint8_t scan) {
    for (const Command& command : commands) {
        if (command.scan == scan) return &command;
    }
    return nullptr;
}

bool in_range(std::uint8_t code, std::uint8_t first, std::uint8_t last) {
    return code >= first && code <= last;
}

bool is_refused_scan(std::uint8_t code) {
    using namespace scan;
    constexpr std::uint8_t single[] = {
        up,        down,         ctrl_home, ctrl_page_down,    page_up,
        page_down, ctrl_page_up, shift_tab, ctrl_print_screen, ctrl_2};
    // The Alt+letter keys: the scan codes of the letter keys' rows.
    bool alt_letter = in_range(code, alt_q, alt_p) || in_range(code, alt_a, alt_l) ||
                      in_range(code, alt_z, alt_m);
    return std::find(std::begin(single), std::end(single), code) != std::end(single) ||
           alt_letter || in_range(code, alt_1, alt_equals) || in_range(code, shift_f1, alt_f10) ||
           in_range(code, shift_f11, alt_f12);
}

bool is_function_scan(std::uint8_t code) {
    return in_range(code, scan::f1, scan::f10) || code == scan::f11 || code == scan::f12;
}

// Control codes in neither table are entered as text. line_editor_text_controls reports them from
// the same two tables, so the two must stay in step.
KeyAction classify_character(std::uint8_t character) {
    if (const Command* command = command_for_character(character)) {
        return {KeyKind::command, 0, command};
    }
    if (is_refused_character(character)) return {KeyKind::refused};
    return {KeyKind::character, character};
}

// A key with a character is judged by that character; the scan code matters when the character is
// 0.
KeyAction classify_key(PcKey key) {
    if (key.character == 253) return {KeyKind::ignored};  // taken and discarded
    if (key.character != 0) return classify_character(key.character);
    if (const Command* command = command_for_scan(key.scan)) {
        return {KeyKind::command, 0, command};
    }
    if (is_function_scan(key.scan)) return {KeyKind::function_key};
    if (is_refused_scan(key.scan)) return {KeyKind::refused};
    return {KeyKind::ignored};
}

// A byte of a redirected standard input: below 32 it is the character with that code;
// 0 is entered as 254, and 254 is refused.
KeyAction classify_byte(std::uint8_t byte) {
    if (byte == 0) return {KeyKind::character, 254};
    if (byte == 254) return {KeyKind::refused};
    // Unlike a key, a byte 253 is not discarded and enters the line as a character.
    return classify_character(byte);
}

void perform_command(LineEditor& editor, const Command& command) {
    // Waiting characters must go in under the insert mode they were typed in: with insert mode on,
    // ab followed by Left is inserted before the mode goes off.
    enter_typed_ahead(editor);
    if (command.insert == InsertRule::off) editor.entry.insert_mode = false;
    command.perform(editor);
}

void act_on_key(LineEditor& editor, KeyAction action) {
    switch (action.kind) {
        case KeyKind::character:
            add_typed_ahead(editor, action.character);
            break;
        case KeyKind::command:
            perform_command(editor, *action.command);
            break;
        case KeyKind::function_key:
            enter_typed_ahead(editor);
            break;
        case KeyKind::refused:
            enter_typed_ahead(editor);
            sound_bell(editor.screen);
            break;
        case KeyKind::ignored:
            break;
    }
}

// raise_runtime_error does not come back, so the modes are reset and the waiting characters
// entered before it.
[[noreturn]] void end_of_input(LineEditor& editor) {
    editor.screen.echo_to_console = false;
    editor.screen.line_entry_mode = false;
    finish_at_end_of_line(editor);
    raise_runtime_error(error::input_past_end);
}

void start_entry(LineEditor& editor) {
    editor.entry = LineEntry{};
    editor.screen.line_entry_mode = true;
    editor.screen.echo_to_console = true;
    editor.screen.holding_255 = false;
    // A prompt that filled its row leaves the cursor past the edge, and the empty entry then puts
    // a blank on the next row. Echo must already be on, or with redirected output that blank would
    // go to the stream.
    settle_right_edge(editor);
    editor.screen.cursor_shape = CursorShape::hidden;
}

PcKey take_key(LineEditor& editor) {
    TextScreen& screen = editor.screen;
    // The cursor has a visible shape just while a key is awaited, so redraws happen with it
    // hidden.
    screen.cursor_shape = editor.entry.insert_mode ? CursorShape::insert : CursorShape::overwrite;
    PcKey key;
    bool got = editor.keys.next_key(editor.keys.context, key);
    screen.cursor_shape = CursorShape::hidden;
    if (!got) end_of_input(editor);
    return key;
}

}  // namespace

// Bit n stands for code n: Ctrl+A (1) is in neither table and sets bit 1, while Ctrl+G (7) is
// refused and leaves bit 7 clear.
ControlCodes line_editor_text_controls() {
    ControlCodes codes = 0;
    for (std::uint8_t code = 1; code < 32; ++code) {
        if (command_for_character(code) == nullptr && !is_refused_character(code))
            codes |= 1u << code;
    }
    return codes;
}

std::string read_line(TextScreen& screen, KeySource& keys, Program& program) {
    LineEditor editor{screen, keys, program, {}};
    start_entry(editor);
    while (!editor.entry.done) {
        // Waiting characters are shown before the wait for the next key; while more keys are ready
        // they keep gathering. Redirected input is not asked, so its characters go in when the
        // group is full or a byte of another kind comes.
        if (keys.keyboard && !keys.key_waiting(keys.context)) enter_typed_ahead(editor);
        PcKey key = take_key(editor);
        act_on_key(editor, keys.keyboard ? classify_key(key) : classify_byte(key.character));
    }
    const LineEntry& entry = editor.entry;
    return {reinterpret_cast<const char*>(entry.text.data()),
            static_cast<std::size_t>(entry.length)};
}

}  // namespace zorble
