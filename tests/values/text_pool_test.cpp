/*
 * Checks the text pool byte for byte: what a text costs, which request fails when the room runs
 * out, and what survives when texts move. Variables, array elements and intermediate results draw
 * on the same room, so a test can fill it to a known count. When the free room is scattered, a
 * store gathers it by moving texts and rewriting the offsets in their holders, so a holder must
 * keep its address while it holds a text. Other tests damage an owner record and expect the next
 * release or gathering to stop with an error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "damaged_owner.h"
#include "error_raised.h"
#include "lifetime/runtime_error.h"
#include "values/text.h"

namespace zorble {
namespace {

using testing::error_raised;

// A text of `length` characters that differs from the texts of other seeds.
std::string patterned(std::size_t length, int seed) {
    // The characters run from 'A' to 'r' and repeat after 50. As 7 and 50 share no factor, seeds 0
    // to 49 begin at 50 different characters: seed 1 at 'H', seed 2 at 'O'.
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('A' + (seed * 7 + static_cast<int>(i)) % 50);
    return text;
}

// GoogleTest builds a new fixture object for each test, so no text, owner entry or intermediate
// carries over from one test to the next.
struct TextPool : ::testing::Test {
    // Must be declared before `storage`: members are initialised in declaration order, and the
    // reference binds to the object owned here.
    std::unique_ptr<TextStorage> owned = std::make_unique<TextStorage>();
    TextStorage& storage = *owned;

    void SetUp() override { prepare_text_storage(storage); }

    // The string is often a temporary that is gone after the statement, while tests read the
    // target later, so the pool has to keep its own characters.
    void store(Text target, const std::string& characters) {
        assign_text(storage, target, constant_text(characters));
    }
    // Returns a view, so compare it before the next store, which may move the text.
    std::string_view characters(Text text) { return text_characters(storage, text); }
    // Gives the number of the error that stopped the operation, or 0 when it ran to its end.
    std::uint16_t error_of(const std::function<void()>& operation) {
        return error_raised(operation);
    }
    // Fills the pool with texts of `length` characters and releases every other one, so
    // that no hole holds more than one of them.
    std::vector<TextVariable> fragmented_pool(std::size_t length) {
        // As many texts as the pool can take. Returning the vector elides or moves it, so its
        // elements keep their addresses and the pool can still update them.
        std::vector<TextVariable> texts(pool_size / stored_text_bytes(length));
        for (std::size_t i = 0; i < texts.size(); ++i)
            store(variable_text(texts[i]), patterned(length, static_cast<int>(i)));
        for (std::size_t i = 0; i < texts.size(); i += 2)
            assign_text(storage, variable_text(texts[i]), Text{});
        return texts;
    }
    // The length and offset are enough to find the record, so a pair built by hand works as well
    // as a real variable.
    void damage_owner(TextVariable reference) { testing::damage_owner_record(storage, reference); }
};

TEST_F(TextPool, AccountingOfStoredTextsAndElementStorage) {
    // A text costs its length plus 2 bytes, rounded up to an even number: 3 characters make 5, so
    // 6. The empty text costs nothing.
    const std::size_t lengths[] = {0, 1, 2, 3, 4, 99, 255, 32767};
    const std::size_t bytes[] = {0, 4, 4, 6, 6, 102, 258, 32770};
    for (std::size_t i = 0; i < std::size(lengths); ++i)
        EXPECT_EQ(stored_text_bytes(lengths[i]), bytes[i]) << lengths[i];
    // Four bytes for each element and 2 more for the block: 4 * 256 + 2 = 1026.
    EXPECT_EQ(element_storage_bytes(1), 6u);
    EXPECT_EQ(element_storage_bytes(256), 1026u);
    EXPECT_EQ(free_room(storage), pool_size);
}

TEST_F(TextPool, PreparedSizeSetsTheRoom) {
    struct Case {
        std::size_t size;
        std::size_t room;
    };
    // An odd size loses its last byte, so 1001 gives 1000. Size 4 just holds a one-character text;
    // 3 and 0 are refused.
    const Case cases[] = {{pool_size, pool_size}, {1000, 1000}, {1001, 1000}, {4, 4}};
    for (const Case& c : cases) {
        prepare_text_storage(storage, c.size);
        EXPECT_EQ(free_room(storage), c.room) << c.size;
    }
    EXPECT_EQ(error_of([&] { prepare_text_storage(storage, 3); }), error::out_of_memory);
    EXPECT_EQ(error_of([&] { prepare_text_storage(storage, 0); }), error::out_of_memory);
}

// Fills the pool with texts of one length until error 14; exactly as many fit as the free
// room divided by the cost of one text.
TEST_F(TextPool, FillsToExactlyTheCountTheAccountingGives) {
    // 30807 and 30808 both cost 30810 bytes, the first by rounding up, the second exactly.
    const std::size_t lengths[] = {1, 2, 3, 50, 99, 255, 1000, 30807, 30808};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        prepare_text_storage(storage);
        std::size_t cost = stored_text_bytes(length);
        // Picks enough elements that the room runs out before the array does. With a pool of 100
        // bytes and a cost of 6, 98 / 10 + 1 gives 10 elements; their storage takes 42 bytes and
        // the other 58 hold 9 texts, which leaves one element for the store that must fail.
        auto elements = static_cast<std::int16_t>((pool_size - 2) / (cost + 4) + 1);
        TextArray array;
        allocate_text_array(storage, array, 0, static_cast<std::int16_t>(elements - 1));
        std::size_t room = pool_size - element_storage_bytes(static_cast<std::size_t>(elements));
        ASSERT_EQ(free_room(storage), room);
        std::size_t fit = room / cost;
        ASSERT_LT(fit, static_cast<std::size_t>(elements));
        std::string text = patterned(length, 1);
        for (std::size_t i = 0; i < fit; ++i)
            store(element_text(array, static_cast<std::int16_t>(i)), text);
        EXPECT_EQ(free_room(storage), room - fit * cost);
        auto next = element_text(array, static_cast<std::int16_t>(fit));
        EXPECT_EQ(error_of([&] { store(next, text); }), error::out_of_string_space);
        // The refused store must leave no intermediate behind.
        EXPECT_EQ(intermediates_in_use(storage), 0);
        EXPECT_EQ(characters(element_text(array, 0)), text);
    }
}

TEST_F(TextPool, FillsWithVariablesAsWithElements) {
    std::vector<TextVariable> variables(pool_size / stored_text_bytes(255) + 1);
    std::string text = patterned(255, 2);
    for (std::size_t i = 0; i + 1 < variables.size(); ++i)
        store(variable_text(variables[i]), text);
    // Only the texts cost room, not the variables, so the remainder of the division is left, too
    // little for another 255 characters.
    EXPECT_EQ(free_room(storage), pool_size % stored_text_bytes(255));
    EXPECT_EQ(error_of([&] { store(variable_text(variables.back()), text); }),
              error::out_of_string_space);
    EXPECT_EQ(error_of([&] { make_text(storage, text); }), error::out_of_string_space);
}

// The smallest holders, as many as the pool has room for: no table of owners runs out
// first, and the store that finds the pool full keeps the target's old text.
TEST_F(TextPool, OnlyThePoolLimitsHowManyVariablesHoldTexts) {
    // One character costs 4 bytes, the least a non-empty text can take, so this gives the highest
    // possible number of owners. The one extra variable is for the store that must fail.
    std::vector<TextVariable> variables(pool_size / stored_text_bytes(1) + 1);
    for (std::size_t i = 0; i + 1 < variables.size(); ++i)
        ASSERT_EQ(error_of([&] { store(variable_text(variables[i]), "x"); }), 0) << i;
    EXPECT_EQ(free_room(storage), 0u);
    EXPECT_EQ(error_of([&] { store(variable_text(variables.back()), "x"); }),
              error::out_of_string_space);
    // "yz" costs 4 bytes, as "x" does, but the old text is released only once the new one has its
    // room, so even an equal replacement fails in a full pool.
    EXPECT_EQ(error_of([&] { store(variable_text(variables[7]), "yz"); }),
              error::out_of_string_space);
    EXPECT_EQ(characters(variable_text(variables[7])), "x");

    // Released and stored again in another order, every variable still owns its text.
    for (std::size_t i = 0; i + 1 < variables.size(); i += 3)
        assign_text(storage, variable_text(variables[i]), Text{});
    for (std::size_t i = 0; i + 1 < variables.size(); i += 3)
        store(variable_text(variables[i]), "y");
    for (std::size_t i = 0; i + 1 < variables.size(); ++i)
        ASSERT_EQ(characters(variable_text(variables[i])), i % 3 == 0 ? "y" : "x") << i;
    for (std::size_t i = 0; i + 1 < variables.size(); ++i)
        assign_text(storage, variable_text(variables[i]), Text{});
    EXPECT_EQ(free_room(storage), pool_size);
}

// A store into a variable that already holds a text keeps its owner entry and leaves the
// entries freed below it free for the next variable.
TEST_F(TextPool, AStoreIntoAHeldTextSkipsNoFreeOwnerEntry) {
    TextVariable a, b, c;
    store(variable_text(a), "x");
    store(variable_text(b), "y");
    // Frees the entry taken before b's, while b's stays in use.
    assign_text(storage, variable_text(a), Text{});
    store(variable_text(b), "z");
    store(variable_text(c), "w");
    // c takes over the entry that a gave up, so two entries serve all three variables.
    EXPECT_EQ(storage.variables.used, 2u);
    EXPECT_EQ(characters(variable_text(b)), "z");
    EXPECT_EQ(characters(variable_text(c)), "w");
}

TEST_F(TextPool, OnlyThePoolLimitsHowManyArraysHaveElementStorage) {
    // One element costs 6 bytes; the loop leaves less than that, so the extra array cannot fit.
    std::vector<TextArray> arrays(pool_size / element_storage_bytes(1) + 1);
    for (std::size_t i = 0; i + 1 < arrays.size(); ++i)
        ASSERT_EQ(error_of([&] { allocate_text_array(storage, arrays[i], 0, 0); }), 0) << i;
    EXPECT_LT(free_room(storage), element_storage_bytes(1));
    EXPECT_EQ(error_of([&] { allocate_text_array(storage, arrays.back(), 0, 0); }),
              error::out_of_memory);
    EXPECT_FALSE(arrays.back().allocated);
}

TEST_F(TextPool, ARequestOfExactlyTheFreeRoomFits) {
    // Several texts are needed because one holds at most 32767 characters, fewer than the pool has
    // bytes.
    TextVariable filler, more, last;
    store(variable_text(filler), patterned(30000, 3));
    store(variable_text(more), patterned(30000, 4));
    std::size_t room = free_room(storage);
    // The room is even, as each text costs an even number of bytes, so room - 2 characters cost
    // exactly the room.
    store(variable_text(last), patterned(room - 2, 4));
    EXPECT_EQ(free_room(storage), 0u);
    EXPECT_EQ(error_of([&] { make_text(storage, "x"); }), error::out_of_string_space);
    EXPECT_EQ(make_text(storage, "").kind, Text::Kind::empty);
}

TEST_F(TextPool, ATextLongerThanTheLengthLimitIsRefused) {
    // The pool is empty here, so the length alone is refused, although the error is the one for
    // lack of room.
    EXPECT_EQ(error_of([&] { make_text(storage, std::string(32768, 'x')); }),
              error::out_of_string_space);
    EXPECT_EQ(text_length(storage, make_text(storage, std::string(32767, 'x'))), 32767);
}

// Every other text released: no hole holds the new text, but their sum does.
TEST_F(TextPool, FragmentedRoomIsGatheredByMovingTextsTogether) {
    constexpr std::size_t length = 100;
    std::vector<TextVariable> texts = fragmented_pool(length);
    std::size_t room = free_room(storage);
    std::uint16_t last_offset = texts.back().offset;

    TextVariable big;
    // Costs the whole free room, so every hole has to be closed.
    store(variable_text(big), patterned(room - 2, 99));
    EXPECT_EQ(free_room(storage), 0u);
    // The pool rewrote the offset inside the variable: gathering slides texts towards lower
    // offsets.
    EXPECT_LT(texts.back().offset, last_offset);
    for (std::size_t i = 1; i < texts.size(); i += 2) {
        ASSERT_EQ(characters(variable_text(texts[i])), patterned(length, static_cast<int>(i))) << i;
    }
    EXPECT_EQ(characters(variable_text(big)), patterned(room - 2, 99));

    // The moved texts are still properly owned: each can be released again.
    for (std::size_t i = 1; i < texts.size(); i += 2)
        assign_text(storage, variable_text(texts[i]), Text{});
    assign_text(storage, variable_text(big), Text{});
    EXPECT_EQ(free_room(storage), pool_size);
}

// The array's element storage and its elements' texts move with the rest, and the texts'
// owner records follow the element storage to its new place.
TEST_F(TextPool, GatheringMovesElementStorageAndTheElementsTexts) {
    // The 8000 bytes go to `before` (1002), the element storage (42), the ten element texts (80),
    // `after` (302) and `filler` (6076), which leaves 498 at the end.
    prepare_text_storage(storage, 8000);
    TextVariable before, after, filler;
    TextArray letters;
    store(variable_text(before), patterned(1000, 1));
    allocate_text_array(storage, letters, 1, 10);
    for (std::int16_t k = 1; k <= 10; ++k)
        store(element_text(letters, k), patterned(static_cast<std::size_t>(k), k));
    store(variable_text(after), patterned(300, 2));
    const std::string filling = patterned(free_room(storage) - 500, 3);
    store(variable_text(filler), filling);
    std::uint16_t storage_offset = letters.offset;
    assign_text(storage, variable_text(before), Text{});

    TextVariable big;
    // Needs 1202 bytes. The hole has 1002 and the end 498, so only the two together are enough.
    store(variable_text(big), patterned(1200, 4));
    EXPECT_EQ(letters.offset, storage_offset - stored_text_bytes(1000));
    for (std::int16_t k = 1; k <= 10; ++k) {
        ASSERT_EQ(characters(element_text(letters, k)), patterned(static_cast<std::size_t>(k), k))
            << k;
    }
    EXPECT_EQ(characters(variable_text(after)), patterned(300, 2));

    // A second gathering walks the renamed owner records; then every element releases.
    std::size_t room = free_room(storage);
    // `big` left 298 bytes. This release adds a hole of 302, and the new text of 398 characters
    // needs 400, so neither is enough alone and the texts move once more.
    assign_text(storage, variable_text(after), Text{});
    store(variable_text(after), patterned(room + 100, 5));
    for (std::int16_t k = 1; k <= 10; ++k) {
        ASSERT_EQ(characters(element_text(letters, k)), patterned(static_cast<std::size_t>(k), k))
            << k;
        // The release checks the owner record, so a record still naming the element's old place
        // would raise an error here.
        assign_text(storage, element_text(letters, k), Text{});
    }
    EXPECT_EQ(characters(variable_text(filler)), filling);
}

// The copy is read only after gathering room for it, which moves the element's text.
TEST_F(TextPool, AnElementStoringItsNeighbourCopiesAcrossAGathering) {
    prepare_text_storage(storage, 2000);
    TextArray array;
    TextVariable hole, filler;
    allocate_text_array(storage, array, 0, 1);
    // Stored before "abc", so that its release leaves a hole below the source of the copy.
    store(variable_text(hole), "123456");
    store(element_text(array, 0), "abc");
    store(variable_text(filler), patterned(free_room(storage) - 2, 6));
    ASSERT_EQ(free_room(storage), 0u);
    assign_text(storage, variable_text(hole), Text{});
    // The copy needs 6 bytes and only the 8 of the hole are free. Closing the hole moves "abc"
    // down, so a pointer to its characters taken earlier would be stale.
    assign_text(storage, element_text(array, 1), element_text(array, 0));
    EXPECT_EQ(characters(element_text(array, 1)), "abc");
    EXPECT_EQ(characters(element_text(array, 0)), "abc");
    EXPECT_EQ(characters(variable_text(filler)), patterned(filler.length, 6));
}

TEST_F(TextPool, TheTwentyFirstIntermediateIsTooComplex) {
    std::vector<Text> made;
    // The texts are short, so the pool keeps plenty of room and the errors below come from the
    // slots alone.
    for (int i = 0; i < intermediate_limit; ++i)
        made.push_back(make_text(storage, patterned(10, i)));
    EXPECT_EQ(intermediates_in_use(storage), intermediate_limit);
    EXPECT_EQ(error_of([&] { make_text(storage, "x"); }), error::string_formula_too_complex);
    // An operation on a constant needs a slot as well, for its result.
    EXPECT_EQ(error_of([&] { to_upper(storage, constant_text("x")); }),
              error::string_formula_too_complex);
    EXPECT_EQ(make_text(storage, "").kind, Text::Kind::empty);  // the empty text is not one
    // Position 4 lies past the three characters, so the result is empty and takes no slot.
    EXPECT_EQ(characters(substring(storage, constant_text("abc"), 4, 1)), "");

    // Slots can be given back out of order: the next text finds room, and the neighbour made[8] is
    // untouched.
    release_text(storage, made[7]);
    Text again = make_text(storage, "x");
    EXPECT_EQ(characters(again), "x");
    EXPECT_EQ(characters(made[8]), patterned(10, 8));

    // From here on the handles in `made` refer to released texts and must not be used.
    release_intermediates(storage);
    EXPECT_EQ(intermediates_in_use(storage), 0);
    EXPECT_EQ(free_room(storage), pool_size);
}

TEST_F(TextPool, ADamagedOwnerRecordStopsARelease) {
    TextVariable word, other;
    store(variable_text(other), "other");
    store(variable_text(word), "word");
    damage_owner(word);  // now names the variable `other`
    EXPECT_EQ(error_of([&] { store(variable_text(word), "new"); }), error::string_space_corrupt);

    Text made = make_text(storage, "made");
    // The holder of an intermediate sits in storage.intermediates, at the slot its Text carries.
    damage_owner(storage.intermediates[made.slot]);
    EXPECT_EQ(error_of([&] { release_text(storage, made); }), error::string_space_corrupt);

    TextArray array;
    allocate_text_array(storage, array, 0, 1);
    store(element_text(array, 1), "element");
    // Builds the holder of element 1 from raw bytes: 7 is the length of "element", and with four
    // bytes per element the offset of its text lies in bytes 6 and 7 of the block, low byte first.
    TextVariable reference{7, static_cast<std::uint16_t>(storage.pool[array.offset + 6] |
                                                         storage.pool[array.offset + 7] << 8)};
    damage_owner(reference);
    EXPECT_EQ(error_of([&] { assign_text(storage, element_text(array, 1), Text{}); }),
              error::string_space_corrupt);
}

// The error report releases every intermediate result after the error: a damaged one must
// stop the program once, not again inside the report.
TEST_F(TextPool, ADamagedIntermediateStopsOnlyItsFirstRelease) {
    Text sound = make_text(storage, "sound");
    Text damaged = make_text(storage, "damaged");
    Text later = make_text(storage, "later");
    damage_owner(storage.intermediates[damaged.slot]);
    // Asking for the length uses up the intermediate. The damage raises the error, but the slot is
    // given up all the same, so two remain and the later bulk release meets no damage.
    EXPECT_EQ(error_of([&] { text_length(storage, damaged); }), error::string_space_corrupt);
    EXPECT_EQ(intermediates_in_use(storage), 2);
    EXPECT_EQ(characters(sound), "sound");
    EXPECT_EQ(characters(later), "later");
    EXPECT_EQ(error_of([&] { release_intermediates(storage); }), 0);
    EXPECT_EQ(intermediates_in_use(storage), 0);

    sound = make_text(storage, "sound");
    damaged = make_text(storage, "damaged");
    later = make_text(storage, "later");
    damage_owner(storage.intermediates[damaged.slot]);
    // Now the bulk release meets the damage itself. It must raise the error and still empty every
    // slot, including the one made after the damaged text, or the next call would raise it again.
    EXPECT_EQ(error_of([&] { release_intermediates(storage); }), error::string_space_corrupt);
    EXPECT_EQ(intermediates_in_use(storage), 0);
    EXPECT_EQ(error_of([&] { release_intermediates(storage); }), 0);
}

TEST_F(TextPool, ADamagedOwnerRecordStopsAGathering) {
    prepare_text_storage(storage, 4000);
    TextVariable first, second, filler;
    store(variable_text(first), patterned(100, 1));
    store(variable_text(second), patterned(100, 2));
    // `first` and `second` cost 102 bytes each and `filler` 3788, so 8 stay free at the end, too
    // few for the 52 requested below.
    store(variable_text(filler), patterned(free_room(storage) - 10, 3));
    assign_text(storage, variable_text(first), Text{});
    // `second` lies behind the hole, so gathering has to move it and meets its record.
    damage_owner(second);
    // Needs the released room of `first`, so the texts must be moved together.
    EXPECT_EQ(error_of([&] { make_text(storage, patterned(50, 4)); }), error::string_space_corrupt);
}

TEST_F(TextPool, ArrayAllocationErrors) {
    TextArray allocated, backwards, too_many, too_big, fits;
    allocate_text_array(storage, allocated, 0, 5);
    EXPECT_EQ(error_of([&] { allocate_text_array(storage, allocated, 0, 5); }),
              error::duplicate_definition);
    EXPECT_EQ(error_of([&] { allocate_text_array(storage, backwards, 1, 0); }),
              error::subscript_out_of_range);
    // These bounds span 16385 elements and fail on the count. The next case has 16384, which
    // passes the count but needs 4 * 16384 + 2 = 65538 bytes.
    EXPECT_EQ(error_of([&] { allocate_text_array(storage, too_many, -8192, 8192); }),
              error::subscript_out_of_range);
    EXPECT_EQ(error_of([&] { allocate_text_array(storage, too_big, 1, 16384); }),
              error::out_of_memory);
    EXPECT_FALSE(too_big.allocated);
    allocate_text_array(storage, fits, -32768, -32768);
    EXPECT_EQ(fits.lower, -32768);
    EXPECT_EQ(characters(element_text(fits, -32768)), "");
}

TEST_F(TextPool, ElementStorageIsOutOfMemoryOnlyWhenTheTotalRoomIsShort) {
    constexpr std::size_t length = 100;
    std::vector<TextVariable> texts = fragmented_pool(length);
    // The largest count that fits: with 1000 bytes free, 998 / 4 gives 249 elements, which take
    // 998 bytes, while 250 would take 1002.
    std::size_t elements = (free_room(storage) - 2) / 4;

    TextArray too_big, array;
    auto upper = static_cast<std::int16_t>(elements);
    // Bounds from 0 make one element too many, and moving texts together cannot help.
    EXPECT_EQ(error_of([&] { allocate_text_array(storage, too_big, 0, upper); }),
              error::out_of_memory);
    // The same upper bound from 1 gives the exact count. No single hole is large enough, so this
    // succeeds only by gathering.
    allocate_text_array(storage, array, 1, upper);
    EXPECT_LT(free_room(storage), 4u);
    // The block covers bytes that held texts before, so the elements must have been cleared.
    for (std::int16_t k = 1; k <= upper; ++k)
        ASSERT_EQ(characters(element_text(array, k)), "") << k;
    EXPECT_EQ(characters(variable_text(texts[1])), patterned(length, 1));
}

}  // namespace
}  // namespace zorble
