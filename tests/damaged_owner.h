#pragma once
// For tests: damage to the text pool that no operation can make.
#include "values/text.h"

namespace zorble::testing {

// Damages the 2-byte owner record in front of a stored text's characters so that it
// names another owner of the same kind.
inline void damage_owner_record(TextStorage& storage, TextVariable reference) {
    storage.pool[reference.offset - 2u] ^= 0x02;
}

}  // namespace zorble::testing
