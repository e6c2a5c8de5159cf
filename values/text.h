#pragma once
// Text values and the text pool. One pool holds the characters of every non-empty text
// and the element storage of text arrays. A stored text of length n takes n rounded up to
// even plus 2 owner bytes, which name the variable or intermediate result that owns it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "values/numbers.h"

namespace zorble {

inline constexpr std::size_t pool_size = 61616;
inline constexpr int intermediate_limit = 20;

// The 4-byte reference that a text variable, and each element of a text array, holds.
struct TextVariable {
    std::uint16_t length = 0;
    std::uint16_t offset = 0;  // where its characters lie in the pool
};

struct TextArray {
    bool allocated = false;
    std::int16_t lower = 0;
    std::int16_t upper = 0;
    std::uint16_t offset = 0;  // where its element storage lies in the pool
};

// A text as an operation receives it: the shared empty text, a constant, a variable, an
// element of an array, or one of the intermediate results.
struct Text {
    enum class Kind : std::uint8_t { empty, constant, variable, element, intermediate };
    Kind kind = Kind::empty;
    const char* constant = nullptr;  // constant: its characters
    std::uint16_t constant_length = 0;
    TextVariable* variable = nullptr;  // variable
    TextArray* array = nullptr;        // element: the array and the index
    std::int16_t index = 0;
    std::uint8_t slot = 0;  // intermediate: its slot, 0..19
};

Text constant_text(std::string_view characters);
Text variable_text(TextVariable& variable);
Text element_text(TextArray& array, std::int16_t index);

// The pool, its free room and the intermediate results.
//
// The pool is a run of blocks from 0 up to `top`, and free room from `top` to `size`. A
// block starts with its 2-byte owner record: a text block then holds the characters,
// padded to even; an element-storage block holds the 4-byte references of the elements;
// a released block holds its own size and waits to be gathered. New blocks are taken from
// the top; when the room above it is too short, the live blocks are moved down together.
//
// Owner records are 2 bytes, so a variable and an array, which lie outside the pool, are
// named by their entry in a table of holders. Every holder of a block takes at least 4
// bytes (a text of one character) or 6 (element storage of one element), so the tables
// are as long as the pool can ever need: only the pool's room limits what is stored.
template <typename Holder, std::size_t length>
struct OwnerTable {
    static constexpr std::size_t limit = length;
    // Only entries below `used` are read, so the entries are left uninitialised: clearing
    // them would write every page of the table at start. A free entry below `used` is null.
    std::array<Holder*, length> entries;
    std::size_t used = 0;
    std::size_t first_free = 0;  // no free entry lies below it
};

using VariableTable = OwnerTable<TextVariable, pool_size / 4>;
using ArrayTable = OwnerTable<TextArray, pool_size / 6>;

struct TextStorage {
    std::array<std::uint8_t, pool_size> pool;  // zero in static storage; never read unwritten
    std::size_t size = pool_size;              // usable bytes
    std::size_t top = 0;                       // the end of the blocks; free room above it
    std::size_t released_bytes = 0;            // released blocks below `top`
    std::array<TextVariable, intermediate_limit> intermediates{};  // length 0: slot free
    VariableTable variables;                                       // variables holding characters
    ArrayTable arrays;                                             // arrays with element storage
};

// Prepares an empty pool of `size` bytes (at most pool_size). Error 7 when it is too
// small to be used.
void prepare_text_storage(TextStorage& storage, std::size_t size = pool_size);

// The operations. An intermediate argument is consumed: assign_text takes its characters
// over, every other operation releases it once read. Errors: 5, 7, 9, 10, 14, 16; a failed
// owner check stops the program with "String space corrupt".
std::int16_t text_length(TextStorage& storage, Text text);
Text substring(TextStorage& storage, Text text, std::int16_t start, std::int16_t count);
Text to_upper(TextStorage& storage, Text text);
Text to_lower(TextStorage& storage, Text text);
Order compare_texts(TextStorage& storage, Text a, Text b);
void assign_text(TextStorage& storage, Text target, Text source);
void allocate_text_array(TextStorage& storage, TextArray& array, std::int16_t lower,
                         std::int16_t upper);

// A new intermediate result holding a copy of `characters` (field input makes the
// entered word this way). Errors 14 and 16.
Text make_text(TextStorage& storage, std::string_view characters);
// The characters of a text, valid until the next operation on the pool.
std::string_view text_characters(const TextStorage& storage, Text text);
// Releases a text if it is an intermediate result; does nothing otherwise. A text whose
// owner record is damaged stops the program, and is no longer an intermediate result.
void release_text(TextStorage& storage, Text text);
// Releases every intermediate result (the error report does this). All of them are gone
// afterwards, even when a damaged owner record stops the release.
void release_intermediates(TextStorage& storage);

// The pool's accounting. A stored text takes its length rounded up to even plus the
// 2-byte owner record (the empty text takes nothing); element storage takes 4 bytes per
// element plus the owner record. A request fails only when it exceeds free_room.
std::size_t stored_text_bytes(std::size_t length);
std::size_t element_storage_bytes(std::size_t count);
std::size_t free_room(const TextStorage& storage);
int intermediates_in_use(const TextStorage& storage);

}  // namespace zorble
