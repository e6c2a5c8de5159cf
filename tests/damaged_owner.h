#pragma once
// For tests: damage to the text pool that no operation can make.
#include "app/zorble.h"
#include "console/printing.h"
#include "values/text.h"

namespace zorble::testing {

// Damages the 2-byte owner record in front of a stored text's characters so that it
// names another owner of the same kind.
inline void damage_owner_record(TextStorage& storage, TextVariable reference) {
    storage.pool[reference.offset - 2u] ^= 0x02;
}

// A step of the program (its context the Zorble record) that prints a text whose owner
// record is damaged.
inline void print_damaged_text(void* context) {
    Zorble& zorble = *static_cast<Zorble*>(context);
    Text text = make_text(zorble.storage, "damaged");
    damage_owner_record(zorble.storage, zorble.storage.intermediates[text.slot]);
    print_item(zorble.console.screen, zorble.storage, text, Ending::no_line_end);
}

}  // namespace zorble::testing
