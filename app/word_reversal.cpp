/*
 * Asks for a word, splits it into an array of single letters, then prints that array from its end,
 * centred and with the case of the letters swapped. The word, its length, the letters and the loop
 * position live in zorble.sequence, and the two loops pass data to each other only through that
 * record. The array has to be sized from the word's length before the letters are collected, and
 * filled before it is printed.
 */
#include <array>

#include "app/zorble.h"
#include "console/colours.h"
#include "console/field_input.h"
#include "console/printing.h"

namespace zorble {
namespace {

constexpr std::string_view prompt = "What is the word you would like written backwards? ";
constexpr std::int16_t bright_white = 15;
constexpr std::int16_t blinking_red = 20;
constexpr Single line_width = 80.0f;

// Each step has its own fixed location in the error report.
constexpr std::uint16_t sequence_segment = 0x0E5C;
constexpr std::array<std::uint16_t, 14> step_offsets = {
    0x0000, 0x0021, 0x0026, 0x003F, 0x004F, 0x0063, 0x00A1,
    0x00B4, 0x00BE, 0x00DE, 0x00E8, 0x0139, 0x0143, 0x0146,
};

// Call this before the work of a step, so that the stored location already belongs to it if that
// work raises an error. The step indexes step_offsets and must stay within 0 to 13.
void at_step(Zorble& zorble, int step) {
    zorble.program.location = {sequence_segment, step_offsets[static_cast<std::size_t>(step)]};
}

Text word(Zorble& zorble) {
    return variable_text(zorble.sequence.word);
}

Text letter(Zorble& zorble, Single position) {
    return element_text(zorble.sequence.letters, round_to_integer(position));
}

void collect_letters(Zorble& zorble) {
    WordReversal& v = zorble.sequence;
    Single limit = v.word_length;
    // For a word of 3 letters the position runs 1, 2, 3 and stops at 4; for an empty word 1 is
    // already above 0 and nothing is collected.
    for (v.position = 1.0f; compare_numbers(v.position, limit) != Order::above;
         v.position = store_single(add(v.position, 1.0f))) {
        Text one = substring(zorble.storage, word(zorble), round_to_integer(v.position), 1);
        assign_text(zorble.storage, letter(zorble, v.position), one);
    }
}

void write_backwards(Zorble& zorble) {
    WordReversal& v = zorble.sequence;
    TextStorage& storage = zorble.storage;
    TextScreen& screen = zorble.console.screen;
    for (v.position = v.word_length; compare_numbers(v.position, 1.0f) != Order::below;
         v.position = store_single(add(v.position, -1.0f))) {
        Text element = letter(zorble, v.position);
        // A letter that upper-casing leaves alone is upper case already or has no case, so
        // lower-casing suits both: a gives A, A gives a, and 7 stays 7.
        bool unchanged =
            compare_texts(storage, element, to_upper(storage, element)) == Order::equal;
        Text swapped = unchanged ? to_lower(storage, element) : to_upper(storage, element);
        print_item(screen, storage, swapped, Ending::no_line_end);
    }
}

}  // namespace

void run_word_reversal(Zorble& zorble) {
    TextScreen& screen = zorble.console.screen;
    TextStorage& storage = zorble.storage;
    WordReversal& v = zorble.sequence;
    FieldInput field{screen, zorble.console.keys, zorble.program, storage};

    at_step(zorble, 1);
    set_colour(screen, bright_white);
    at_step(zorble, 2);
    clear_screen(screen);
    at_step(zorble, 3);
    assign_text(storage, word(zorble), input_text_field(field, prompt, suppress_question_mark));
    at_step(zorble, 4);
    v.word_length = integer_to_single(text_length(storage, word(zorble)));
    at_step(zorble, 5);
    allocate_text_array(storage, v.letters, 0, round_to_integer(v.word_length));
    at_step(zorble, 6);
    collect_letters(zorble);
    at_step(zorble, 7);
    for (int i = 0; i < 6; ++i)
        print_item(screen, storage, Text{}, Ending::line_end);
    at_step(zorble, 8);
    set_colour(screen, blinking_red);
    at_step(zorble, 9);
    // Centres on 80 columns whatever the width of the screen: 10 letters give (80 - 10) / 2 = 35.
    // An odd length leaves a half for round_to_integer to settle.
    tab_to(screen, round_to_integer(divide(subtract(line_width, v.word_length), 2.0f)));
    at_step(zorble, 10);
    print_item(screen, storage, Text{}, Ending::no_line_end);
    at_step(zorble, 11);
    write_backwards(zorble);
    at_step(zorble, 12);
    set_colour(screen, bright_white);
    at_step(zorble, 13);
    end_program(zorble.program);
}

}  // namespace zorble
