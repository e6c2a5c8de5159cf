#pragma once
// The whole program as one record: its lifetime, its text pool, its console and the
// variables of the word reversal sequence.
#include "console/console.h"
#include "lifetime/program.h"
#include "values/numbers.h"
#include "values/text.h"

namespace zorble {

struct WordReversal {
    TextVariable word;
    Single word_length = 0;
    TextArray letters;
    Single position = 0;
};

struct Zorble {
    Program program;
    TextStorage storage;
    Console console;
    WordReversal sequence;
};

// Fills in the start routines, the end routines and the report routines, in their order.
void register_routines(Zorble& zorble);

// The word reversal sequence; it ends the program and never returns.
[[noreturn]] void run_word_reversal(Zorble& zorble);

}  // namespace zorble
