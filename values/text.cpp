#include "values/text.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

// Owner records. Blocks start at even offsets, so an element's text is owned by the even
// pool offset of the element's reference, and the odd codes below the pool's size name the
// entries of the tables of variables and of arrays. The codes never overlap.
constexpr std::uint16_t intermediate_owner = 0xF100;  // + slot
constexpr std::uint16_t released_block = 0xFFFF;      // followed by the block's size
constexpr std::size_t first_array_code = VariableTable::limit;
constexpr std::size_t code_count = VariableTable::limit + ArrayTable::limit;
static_assert(2 * code_count + 1 <= pool_size && pool_size <= intermediate_owner);
static_assert(intermediate_owner + intermediate_limit < released_block);

constexpr std::size_t owner_bytes = 2;
constexpr std::size_t reference_bytes = 4;
constexpr std::size_t smallest_block = 4;
constexpr std::size_t longest_text = 32767;
constexpr std::size_t most_elements = 16384;
constexpr std::uint8_t case_bit = 0x20;

[[noreturn]] void string_space_corrupt() {
    raise_runtime_error(error::string_space_corrupt);
}

// ---- pool bytes ----

std::uint16_t read16(const TextStorage& storage, std::size_t at) {
    return static_cast<std::uint16_t>(storage.pool[at] | storage.pool[at + 1] << 8);
}

void write16(TextStorage& storage, std::size_t at, std::uint16_t value) {
    storage.pool[at] = static_cast<std::uint8_t>(value);
    storage.pool[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TextVariable read_reference(const TextStorage& storage, std::size_t at) {
    return {read16(storage, at), read16(storage, at + 2)};
}

void write_reference(TextStorage& storage, std::size_t at, TextVariable reference) {
    write16(storage, at, reference.length);
    write16(storage, at + 2, reference.offset);
}

std::string_view characters_of(const TextStorage& storage, TextVariable reference) {
    if (reference.length == 0) return {};
    return {reinterpret_cast<const char*>(&storage.pool[reference.offset]), reference.length};
}

std::uint16_t offset16(std::size_t offset) {
    return static_cast<std::uint16_t>(offset);
}

// ---- the tables of holders ----

template <typename Holder, std::size_t length>
Holder* holder_at(const OwnerTable<Holder, length>& table, std::size_t entry) {
    return entry < table.used ? table.entries[entry] : nullptr;
}

// The first free entry, or the table's limit when every entry is taken.
template <typename Holder, std::size_t length>
std::size_t free_entry(const OwnerTable<Holder, length>& table) {
    std::size_t entry = table.first_free;
    while (entry < table.used && table.entries[entry])
        ++entry;
    return entry;
}

template <typename Holder, std::size_t length>
void take_entry(OwnerTable<Holder, length>& table, std::size_t entry, Holder& holder) {
    table.entries[entry] = &holder;
    table.used = std::max(table.used, entry + 1);
    table.first_free = entry + 1;
}

template <typename Holder, std::size_t length>
void give_back_entry(OwnerTable<Holder, length>& table, std::size_t entry) {
    table.entries[entry] = nullptr;
    table.first_free = std::min(table.first_free, entry);
}

template <typename Holder, std::size_t length>
void clear_table(OwnerTable<Holder, length>& table) {
    table.used = 0;
    table.first_free = 0;
}

// ---- holders ----

std::size_t element_count(const TextArray& array) {
    return static_cast<std::size_t>(array.upper - array.lower + 1);
}

// Where the reference of element `index` lies in the pool. Like every element access of
// the program, this makes no range check of its own.
std::size_t element_at(const TextArray& array, std::int16_t index) {
    assert(array.allocated && index >= array.lower && index <= array.upper);
    return array.offset + reference_bytes * static_cast<std::size_t>(index - array.lower);
}

TextVariable reference_of(const TextStorage& storage, Text text) {
    switch (text.kind) {
        case Text::Kind::variable:
            return *text.variable;
        case Text::Kind::element:
            return read_reference(storage, element_at(*text.array, text.index));
        case Text::Kind::intermediate:
            return storage.intermediates[text.slot];
        case Text::Kind::empty:
        case Text::Kind::constant:
            break;
    }
    return {};
}

std::uint16_t variable_owner(std::size_t entry) {
    return static_cast<std::uint16_t>(2 * entry + 1);
}

std::uint16_t array_owner(std::size_t entry) {
    return static_cast<std::uint16_t>(2 * (first_array_code + entry) + 1);
}

bool is_table_owner(std::uint16_t owner) {
    return owner % 2 == 1 && owner / 2 < code_count;
}

bool is_variable_owner(std::uint16_t owner) {
    return is_table_owner(owner) && owner / 2 < first_array_code;
}

bool is_array_owner(std::uint16_t owner) {
    return is_table_owner(owner) && owner / 2 >= first_array_code;
}

bool is_element_owner(std::uint16_t owner) {
    return owner % 2 == 0 && owner < pool_size;
}

TextVariable* variable_named(const TextStorage& storage, std::uint16_t owner) {
    return holder_at(storage.variables, owner / 2u);
}

TextArray* array_named(const TextStorage& storage, std::uint16_t owner) {
    return holder_at(storage.arrays, owner / 2u - first_array_code);
}

bool is_intermediate_owner(std::uint16_t owner) {
    return owner >= intermediate_owner && owner < intermediate_owner + intermediate_limit;
}

// The reference that an owner record names, or the empty one when it names nothing.
TextVariable named_reference(const TextStorage& storage, std::uint16_t owner) {
    if (is_intermediate_owner(owner)) return storage.intermediates[owner - intermediate_owner];
    if (is_variable_owner(owner)) {
        const TextVariable* variable = variable_named(storage, owner);
        return variable ? *variable : TextVariable{};
    }
    if (is_element_owner(owner) && owner + reference_bytes <= storage.top)
        return read_reference(storage, owner);
    return {};
}

// Points the reference that `owner` names at characters now lying at `offset`.
void rename_offset(TextStorage& storage, std::uint16_t owner, std::uint16_t offset) {
    if (is_intermediate_owner(owner)) {
        storage.intermediates[owner - intermediate_owner].offset = offset;
    } else if (is_variable_owner(owner)) {
        variable_named(storage, owner)->offset = offset;
    } else {
        write16(storage, owner + 2u, offset);  // the offset half of the element's reference
    }
}

// The owner record in front of a text's characters, read only where it lies in the pool.
std::uint16_t owner_record(const TextStorage& storage, TextVariable reference) {
    if (reference.offset < owner_bytes || reference.offset + reference.length > storage.top)
        string_space_corrupt();
    return read16(storage, reference.offset - owner_bytes);
}

// ---- blocks ----

// The size of the block at `at`, once its owner record is found to refer to it.
std::size_t checked_block_bytes(const TextStorage& storage, std::size_t at) {
    std::uint16_t owner = read16(storage, at);
    std::size_t characters = at + owner_bytes;
    std::size_t bytes = 0;
    if (owner == released_block) {
        bytes = read16(storage, characters);
    } else if (is_array_owner(owner)) {
        const TextArray* array = array_named(storage, owner);
        if (array && array->allocated && array->offset == characters)
            bytes = element_storage_bytes(element_count(*array));
    } else {
        TextVariable reference = named_reference(storage, owner);
        if (reference.length > 0 && reference.offset == characters)
            bytes = stored_text_bytes(reference.length);
    }
    if (bytes < smallest_block || at + bytes > storage.top) string_space_corrupt();
    return bytes;
}

// The texts held by an array's elements are owned by where the references lie, so moving
// the element storage renames their owner records.
void rename_element_owners(TextStorage& storage, const TextArray& array) {
    for (std::size_t i = 0; i < element_count(array); ++i) {
        std::size_t at = array.offset + reference_bytes * i;
        TextVariable reference = read_reference(storage, at);
        if (reference.length > 0) write16(storage, reference.offset - owner_bytes, offset16(at));
    }
}

void move_block(TextStorage& storage, std::size_t from, std::size_t to, std::size_t bytes) {
    std::memmove(&storage.pool[to], &storage.pool[from], bytes);
    std::uint16_t owner = read16(storage, to);
    std::uint16_t characters = offset16(to + owner_bytes);
    if (is_array_owner(owner)) {
        TextArray& array = *array_named(storage, owner);
        array.offset = characters;
        rename_element_owners(storage, array);
    } else {
        rename_offset(storage, owner, characters);
    }
}

// Moves every live block down together, so that all free room lies above `top`.
void gather_room(TextStorage& storage) {
    std::size_t to = 0;
    for (std::size_t at = 0; at < storage.top;) {
        std::size_t bytes = checked_block_bytes(storage, at);
        if (read16(storage, at) != released_block) {
            if (to != at) move_block(storage, at, to, bytes);
            to += bytes;
        }
        at += bytes;
    }
    storage.top = to;
    storage.released_bytes = 0;
}

// Takes a block of `bytes` for `owner` and returns where its contents start.
std::size_t take_block(TextStorage& storage, std::size_t bytes, std::uint16_t owner,
                       std::uint16_t error_code) {
    if (free_room(storage) < bytes) raise_runtime_error(error_code);
    if (storage.size - storage.top < bytes) gather_room(storage);
    std::size_t at = storage.top;
    write16(storage, at, owner);
    storage.top += bytes;
    return at + owner_bytes;
}

void release_block(TextStorage& storage, std::size_t characters, std::size_t bytes) {
    std::size_t at = characters - owner_bytes;
    if (at + bytes == storage.top) {
        storage.top = at;
        return;
    }
    write16(storage, at, released_block);
    write16(storage, at + owner_bytes, static_cast<std::uint16_t>(bytes));
    storage.released_bytes += bytes;
}

// Releases the characters of `reference` after checking that `owner` still owns them.
void release_owned(TextStorage& storage, TextVariable reference, std::uint16_t owner) {
    if (reference.length == 0) return;
    if (owner_record(storage, reference) != owner) string_space_corrupt();
    release_block(storage, reference.offset, stored_text_bytes(reference.length));
}

// ---- intermediate results ----

Text new_intermediate(TextStorage& storage, std::size_t length) {
    auto free_slot = std::find_if(storage.intermediates.begin(), storage.intermediates.end(),
                                  [](TextVariable slot) { return slot.length == 0; });
    if (free_slot == storage.intermediates.end())
        raise_runtime_error(error::string_formula_too_complex);
    if (length > longest_text) raise_runtime_error(error::out_of_string_space);
    auto slot = static_cast<std::uint8_t>(free_slot - storage.intermediates.begin());
    std::size_t offset = take_block(storage, stored_text_bytes(length), intermediate_owner + slot,
                                    error::out_of_string_space);
    *free_slot = {static_cast<std::uint16_t>(length), offset16(offset)};
    Text text;
    text.kind = Text::Kind::intermediate;
    text.slot = slot;
    return text;
}

std::uint8_t* characters_in_pool(TextStorage& storage, Text intermediate) {
    return &storage.pool[storage.intermediates[intermediate.slot].offset];
}

// A new intermediate result holding `count` characters of `source` from index `first`;
// the source is released afterwards if it is an intermediate result.
Text copy_text(TextStorage& storage, Text source, std::size_t first, std::size_t count) {
    if (count == 0) {
        release_text(storage, source);
        return {};
    }
    Text copy = new_intermediate(storage, count);
    // Read the source only now: gathering room for the copy may have moved it.
    std::string_view from = text_characters(storage, source);
    std::memcpy(characters_in_pool(storage, copy), from.data() + first, count);
    release_text(storage, source);
    return copy;
}

// Ends an intermediate result and names `owner` as the owner of its characters.
TextVariable hand_over(TextStorage& storage, Text intermediate, std::uint16_t owner) {
    TextVariable& slot = storage.intermediates[intermediate.slot];
    TextVariable reference = slot;
    if (owner_record(storage, reference) != intermediate_owner + intermediate.slot)
        string_space_corrupt();
    write16(storage, reference.offset - owner_bytes, owner);
    slot = {};
    return reference;
}

Text changed_case(TextStorage& storage, Text text, std::uint8_t first, std::uint8_t last) {
    std::size_t length = text_characters(storage, text).size();
    if (length == 0) return text;
    Text copy = copy_text(storage, text, 0, length);
    std::uint8_t* characters = characters_in_pool(storage, copy);
    for (std::size_t i = 0; i < length; ++i) {
        if (characters[i] >= first && characters[i] <= last) characters[i] ^= case_bit;
    }
    return copy;
}

// ---- storing ----

// The entry that names a variable holding characters, once its owner record is found to
// name it.
std::size_t checked_variable_entry(const TextStorage& storage, const TextVariable& variable) {
    std::uint16_t owner = owner_record(storage, variable);
    if (!is_variable_owner(owner) || variable_named(storage, owner) != &variable)
        string_space_corrupt();
    return owner / 2u;
}

// Each store keeps the target's old text until the new one is stored, so that an error
// on the way leaves the target as it was.
void store_into_variable(TextStorage& storage, TextVariable& variable, Text taken) {
    TextVariable old = variable;
    std::size_t entry =
        old.length > 0 ? checked_variable_entry(storage, variable) : free_entry(storage.variables);
    if (taken.kind == Text::Kind::empty) {
        if (old.length > 0) give_back_entry(storage.variables, entry);
        variable = {};
    } else {
        if (entry == VariableTable::limit) raise_runtime_error(error::out_of_string_space);
        variable = hand_over(storage, taken, variable_owner(entry));
        // A variable that held a text keeps its entry; taking it again would move the
        // search for free entries past the ones below it.
        if (old.length == 0) take_entry(storage.variables, entry, variable);
    }
    if (old.length > 0) release_block(storage, old.offset, stored_text_bytes(old.length));
}

void store_into_element(TextStorage& storage, TextArray& array, std::int16_t index, Text taken) {
    std::size_t at = element_at(array, index);
    TextVariable old = read_reference(storage, at);
    if (old.length > 0 && owner_record(storage, old) != offset16(at)) string_space_corrupt();
    TextVariable stored{};
    if (taken.kind != Text::Kind::empty) stored = hand_over(storage, taken, offset16(at));
    write_reference(storage, at, stored);
    if (old.length > 0) release_block(storage, old.offset, stored_text_bytes(old.length));
}

}  // namespace

Text constant_text(std::string_view characters) {
    assert(characters.size() <= longest_text);
    Text text;
    text.kind = Text::Kind::constant;
    text.constant = characters.data();
    text.constant_length = static_cast<std::uint16_t>(characters.size());
    return text;
}

Text variable_text(TextVariable& variable) {
    Text text;
    text.kind = Text::Kind::variable;
    text.variable = &variable;
    return text;
}

Text element_text(TextArray& array, std::int16_t index) {
    Text text;
    text.kind = Text::Kind::element;
    text.array = &array;
    text.index = index;
    return text;
}

void prepare_text_storage(TextStorage& storage, std::size_t size) {
    size = std::min(size, pool_size) & ~std::size_t{1};
    if (size < smallest_block) raise_runtime_error(error::out_of_memory);
    storage.size = size;
    storage.top = 0;
    storage.released_bytes = 0;
    storage.intermediates = {};
    clear_table(storage.variables);
    clear_table(storage.arrays);
}

std::int16_t text_length(TextStorage& storage, Text text) {
    auto length = static_cast<std::int16_t>(text_characters(storage, text).size());
    release_text(storage, text);
    return length;
}

Text substring(TextStorage& storage, Text text, std::int16_t start, std::int16_t count) {
    if (count < 0 || start < 1) raise_runtime_error(error::illegal_function_call);
    std::size_t length = text_characters(storage, text).size();
    std::size_t first = static_cast<std::size_t>(start) - 1;
    if (first >= length) return copy_text(storage, text, 0, 0);
    return copy_text(storage, text, first, std::min<std::size_t>(count, length - first));
}

Text to_upper(TextStorage& storage, Text text) {
    return changed_case(storage, text, 'a', 'z');
}

Text to_lower(TextStorage& storage, Text text) {
    return changed_case(storage, text, 'A', 'Z');
}

Order compare_texts(TextStorage& storage, Text a, Text b) {
    std::string_view x = text_characters(storage, a);
    std::string_view y = text_characters(storage, b);
    // Bytes compare as unsigned values; when one text is the start of the other, the shorter
    // is less.
    int difference = x.compare(y);
    Order order = difference < 0 ? Order::below : difference > 0 ? Order::above : Order::equal;
    release_text(storage, a);
    release_text(storage, b);
    return order;
}

void assign_text(TextStorage& storage, Text target, Text source) {
    assert(target.kind == Text::Kind::variable || target.kind == Text::Kind::element);
    Text taken = source;
    if (source.kind != Text::Kind::intermediate)
        taken = copy_text(storage, source, 0, text_characters(storage, source).size());
    if (target.kind == Text::Kind::variable)
        store_into_variable(storage, *target.variable, taken);
    else
        store_into_element(storage, *target.array, target.index, taken);
}

void allocate_text_array(TextStorage& storage, TextArray& array, std::int16_t lower,
                         std::int16_t upper) {
    if (array.allocated) raise_runtime_error(error::duplicate_definition);
    if (upper < lower) raise_runtime_error(error::subscript_out_of_range);
    auto count = static_cast<std::size_t>(upper - lower + 1);
    if (count > most_elements) raise_runtime_error(error::subscript_out_of_range);
    std::size_t entry = free_entry(storage.arrays);
    if (entry == ArrayTable::limit) raise_runtime_error(error::out_of_memory);
    std::size_t offset =
        take_block(storage, element_storage_bytes(count), array_owner(entry), error::out_of_memory);
    std::fill_n(&storage.pool[offset], reference_bytes * count, std::uint8_t{0});
    take_entry(storage.arrays, entry, array);
    array = {true, lower, upper, offset16(offset)};
}

Text make_text(TextStorage& storage, std::string_view characters) {
    if (characters.empty()) return {};
    Text text = new_intermediate(storage, characters.size());
    std::memcpy(characters_in_pool(storage, text), characters.data(), characters.size());
    return text;
}

std::string_view text_characters(const TextStorage& storage, Text text) {
    if (text.kind == Text::Kind::constant) return {text.constant, text.constant_length};
    return characters_of(storage, reference_of(storage, text));
}

void release_text(TextStorage& storage, Text text) {
    if (text.kind != Text::Kind::intermediate) return;
    TextVariable& slot = storage.intermediates[text.slot];
    TextVariable reference = slot;
    // The slot is emptied first: a damaged text stops the program once, and the release of
    // every intermediate result that the error report makes does not meet it again.
    slot = {};
    release_owned(storage, reference, intermediate_owner + text.slot);
}

void release_intermediates(TextStorage& storage) {
    bool damaged = false;
    for (std::uint8_t slot = 0; slot < intermediate_limit; ++slot) {
        Text text;
        text.kind = Text::Kind::intermediate;
        text.slot = slot;
        try {
            release_text(storage, text);
        } catch (const RuntimeError&) {
            damaged = true;
        }
    }
    if (damaged) string_space_corrupt();
}

std::size_t stored_text_bytes(std::size_t length) {
    if (length == 0) return 0;
    return (length + 1) / 2 * 2 + owner_bytes;
}

std::size_t element_storage_bytes(std::size_t count) {
    return reference_bytes * count + owner_bytes;
}

std::size_t free_room(const TextStorage& storage) {
    return storage.size - storage.top + storage.released_bytes;
}

int intermediates_in_use(const TextStorage& storage) {
    return static_cast<int>(std::count_if(storage.intermediates.begin(),
                                          storage.intermediates.end(),
                                          [](TextVariable slot) { return slot.length > 0; }));
}

}  // namespace zorble
