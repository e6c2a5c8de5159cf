/*
 * Checks the operations on texts kept in a TextStorage: substring, case copies, comparison,
 * assignment to variables, and arrays of texts. The tests follow both the characters and the room
 * they take. An operation that reads an intermediate text also releases it, while variables and
 * constants keep theirs. Storing an intermediate in a variable passes its characters on instead of
 * copying them. A leak or a double release therefore shows up as a wrong count of intermediates or
 * a wrong amount of free room.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "error_raised.h"
#include "lifetime/runtime_error.h"
#include "values/text.h"

namespace zorble {
namespace {

using testing::error_raised;

// The test framework builds a new fixture for each test, so every test starts with a newly
// prepared pool and can compare free_room with exact amounts.
struct TextOperations : ::testing::Test {
    std::unique_ptr<TextStorage> owned = std::make_unique<TextStorage>();
    // Must stay declared after owned: members are initialised in declaration order, and this
    // reference binds to the object that owned holds.
    TextStorage& storage = *owned;

    void SetUp() override { prepare_text_storage(storage); }

    // The characters of a result, which is released once read.
    std::string taken(Text text) {
        // The characters are copied out before the release, because the storage may reuse their
        // room afterwards.
        std::string characters(text_characters(storage, text));
        release_text(storage, text);
        return characters;
    }

    // Holds only while no variable or array keeps characters in the pool; tests with live
    // variables compare free_room with the expected remainder instead.
    void expect_pool_untouched() {
        EXPECT_EQ(intermediates_in_use(storage), 0);
        EXPECT_EQ(free_room(storage), pool_size);
    }
};

TEST_F(TextOperations, SubstringCountsFromOneAndStopsAtTheEnd) {
    struct Case {
        std::string_view text;
        std::int16_t start;
        std::int16_t count;
        std::string_view expected;
    };
    // A start beyond the end is valid and gives the empty text, even at 32767. A count that
    // reaches too far is cut: from 2 with count 5, "ABC" gives "BC".
    const Case cases[] = {
        {"ABC", 1, 1, "A"}, {"ABC", 3, 1, "C"},   {"ABC", 4, 1, ""},     {"ABC", 2, 5, "BC"},
        {"ABC", 2, 0, ""},  {"ABC", 1, 3, "ABC"}, {"ABC", 32767, 1, ""}, {"", 1, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taken(substring(storage, constant_text(c.text), c.start, c.count)), c.expected)
            << c.text << " from " << c.start << " count " << c.count;
        expect_pool_untouched();
    }
}

TEST_F(TextOperations, SubstringRefusesANegativeCountOrAStartBeforeOne) {
    struct Case {
        std::string_view text;
        std::int16_t start;
        std::int16_t count;
    };
    // The arguments are refused even where the result would be empty anyway, as with the empty
    // text or with start -5 and count 0.
    const Case cases[] = {{"ABC", 0, 1}, {"ABC", 1, -1}, {"", 0, 1}, {"", 1, -1}, {"ABC", -5, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(
            error_raised([&] { substring(storage, constant_text(c.text), c.start, c.count); }),
            error::illegal_function_call)
            << c.text << " from " << c.start << " count " << c.count;
    }
}

TEST_F(TextOperations, CaseCopiesFlipOnlyTheTwoLetterRanges) {
    struct Case {
        std::string_view text;
        std::string_view upper;
        std::string_view lower;
    };
    // The first two rows hold the first and last letter of a range with the bytes just outside it:
    // 60 and 7B around 61 to 7A, 40 and 5B around 41 to 5A. E1 and C1 differ only in the bit that
    // separates ASCII cases, yet both must stay as they are. The last row gives its length
    // explicitly, since a view made from a plain literal would end at the zero byte.
    const Case cases[] = {
        {"\x60\x61\x7A\x7B", "\x60\x41\x5A\x7B", "\x60\x61\x7A\x7B"},
        {"\x40\x41\x5A\x5B", "\x40\x41\x5A\x5B", "\x40\x61\x7A\x5B"},
        {"\xE1\xC1\x80\xFF", "\xE1\xC1\x80\xFF", "\xE1\xC1\x80\xFF"},
        {"Abc-123!", "ABC-123!", "abc-123!"},
        {std::string_view("a\0Z", 3), std::string_view("A\0Z", 3), std::string_view("a\0z", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taken(to_upper(storage, constant_text(c.text))), c.upper) << c.text;
        EXPECT_EQ(taken(to_lower(storage, constant_text(c.text))), c.lower) << c.text;
    }
    expect_pool_untouched();
}

TEST_F(TextOperations, CaseCopyOfTheEmptyTextCreatesNothing) {
    Text upper = to_upper(storage, constant_text(""));
    EXPECT_EQ(text_characters(storage, upper), "");
    // The result takes no intermediate slot, so a caller that drops it without releasing it leaks
    // nothing.
    EXPECT_NE(upper.kind, Text::Kind::intermediate);
    expect_pool_untouched();
}

TEST_F(TextOperations, CompareTextsByUnsignedBytesThenLength) {
    struct Case {
        std::string_view a;
        std::string_view b;
        Order expected;
    };
    // E1 is 225 as an unsigned byte and sorts above "a" (97); as a signed char it would be
    // negative and sort below. Length counts only when one text begins with the other: "AB" is
    // above "A", but "ab" is below "b", decided by the first byte.
    const Case cases[] = {
        {"a", "A", Order::above},    {"A", "A", Order::equal},         {"AB", "A", Order::above},
        {"A", "B", Order::below},    {"", "", Order::equal},           {"", "A", Order::below},
        {"\xE1", "a", Order::above}, {"a\xE1", "a\x01", Order::above}, {"ab", "b", Order::below},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_texts(storage, make_text(storage, c.a), make_text(storage, c.b)),
                  c.expected)
            << c.a << " against " << c.b;
        expect_pool_untouched();
    }
}

TEST_F(TextOperations, LettersSwapCaseByComparingWithTheUpperCaseCopy) {
    struct Case {
        std::string_view letter;
        std::string_view written;
    };
    const Case cases[] = {{"Q", "q"}, {"7", "7"}, {"q", "Q"}, {"\xE1", "\xE1"}, {" ", " "}};
    for (const Case& c : cases) {
        TextVariable element;
        assign_text(storage, variable_text(element), constant_text(c.letter));
        Text e = variable_text(element);
        // Equality means the letter is already upper case or has no case, so the lower case copy
        // is written: "Q" becomes "q" and "7" stays "7". "q" differs from its copy and becomes
        // "Q". The copy made for the comparison is released by compare_texts.
        bool same = compare_texts(storage, e, to_upper(storage, e)) == Order::equal;
        EXPECT_EQ(taken(same ? to_lower(storage, e) : to_upper(storage, e)), c.written);
        // Storing the empty text gives back the element's characters; without it the pool check
        // below would count them as lost.
        assign_text(storage, e, Text{});
        expect_pool_untouched();
    }
}

TEST_F(TextOperations, EveryReadingOperationReleasesAnIntermediateArgument) {
    struct Case {
        const char* what;
        std::function<void(TextStorage&, Text)> operation;
    };
    // Each lambda releases the result it gets, so anything still in the pool must come from the
    // argument. The empty substring starts at 9 in a five-character text and leaves nothing to
    // release. compare_texts appears twice because it has to release an intermediate in either
    // position.
    const Case cases[] = {
        {"text_length", [](TextStorage& s, Text t) { EXPECT_EQ(text_length(s, t), 5); }},
        {"substring", [](TextStorage& s, Text t) { release_text(s, substring(s, t, 2, 2)); }},
        {"empty substring", [](TextStorage& s, Text t) { substring(s, t, 9, 1); }},
        {"to_upper", [](TextStorage& s, Text t) { release_text(s, to_upper(s, t)); }},
        {"to_lower", [](TextStorage& s, Text t) { release_text(s, to_lower(s, t)); }},
        {"compare_texts as a",
         [](TextStorage& s, Text t) { compare_texts(s, t, constant_text("x")); }},
        {"compare_texts as b",
         [](TextStorage& s, Text t) { compare_texts(s, constant_text("x"), t); }},
    };
    for (const Case& c : cases) {
        c.operation(storage, make_text(storage, "hello"));
        SCOPED_TRACE(c.what);
        expect_pool_untouched();
    }
}

TEST_F(TextOperations, VariablesPassedToOperationsKeepTheirCharacters) {
    TextVariable word;
    assign_text(storage, variable_text(word), constant_text("hello"));
    // Keeps the old offset, to show that reading the variable does not move its characters.
    TextVariable before = word;
    Text w = variable_text(word);
    EXPECT_EQ(text_length(storage, w), 5);
    EXPECT_EQ(taken(substring(storage, w, 2, 3)), "ell");
    EXPECT_EQ(taken(to_upper(storage, w)), "HELLO");
    EXPECT_EQ(compare_texts(storage, w, w), Order::equal);
    EXPECT_EQ(word.offset, before.offset);
    EXPECT_EQ(text_characters(storage, w), "hello");
    EXPECT_EQ(free_room(storage), pool_size - stored_text_bytes(5));
}

TEST_F(TextOperations, StoringAnIntermediateHandsItsCharactersOver) {
    Text made = make_text(storage, "hello");
    // Read before the assignment, which gives up the intermediate's slot.
    std::uint16_t where = storage.intermediates[made.slot].offset;
    std::size_t room = free_room(storage);
    TextVariable word;
    assign_text(storage, variable_text(word), made);
    EXPECT_EQ(word.offset, where);
    EXPECT_EQ(word.length, 5);
    // Unchanged room together with the same offset shows that the characters changed owner without
    // a second copy being made.
    EXPECT_EQ(free_room(storage), room);
    EXPECT_EQ(intermediates_in_use(storage), 0);
}

TEST_F(TextOperations, StoringAVariableStoresACopy) {
    TextVariable source, target;
    assign_text(storage, variable_text(source), constant_text("abc"));
    assign_text(storage, variable_text(target), variable_text(source));
    // Separate offsets matter because the two variables are later changed and released
    // independently; sharing would let the new value of source disturb target.
    EXPECT_NE(target.offset, source.offset);
    EXPECT_EQ(free_room(storage), pool_size - 2 * stored_text_bytes(3));
    assign_text(storage, variable_text(source), constant_text("xyz"));
    EXPECT_EQ(text_characters(storage, variable_text(target)), "abc");
    EXPECT_EQ(text_characters(storage, variable_text(source)), "xyz");
    EXPECT_EQ(free_room(storage), pool_size - 2 * stored_text_bytes(3));
}

TEST_F(TextOperations, StoringReleasesThePreviousCharacters) {
    TextVariable word;
    assign_text(storage, variable_text(word), constant_text("a longer text"));
    assign_text(storage, variable_text(word), constant_text("short"));
    EXPECT_EQ(free_room(storage), pool_size - stored_text_bytes(5));
    // Storing releases the previous characters, so assigning a variable to itself must not lose
    // the text it is about to store.
    assign_text(storage, variable_text(word), variable_text(word));
    EXPECT_EQ(text_characters(storage, variable_text(word)), "short");
    assign_text(storage, variable_text(word), Text{});
    EXPECT_EQ(word.length, 0);
    expect_pool_untouched();
}

// The letters array as the word reversal sequence fills it: element k holds character k.
void collect_letters(TextStorage& storage, TextVariable& word, TextArray& letters) {
    std::int16_t length = text_length(storage, variable_text(word));
    // The bounds 0 to length give one element more than there are characters. Element 0 is never
    // filled, and an empty word still gets that one element while the loop does not run.
    allocate_text_array(storage, letters, 0, length);
    for (std::int16_t k = 1; k <= length; ++k) {
        Text one = substring(storage, variable_text(word), k, 1);
        // The one-character intermediate is handed to the element here, so it needs no release of
        // its own.
        assign_text(storage, element_text(letters, k), one);
    }
}

TEST_F(TextOperations, LettersOfHelloHoldOneCharacterEach) {
    TextVariable word;
    TextArray letters;
    assign_text(storage, variable_text(word), make_text(storage, "Hello"));
    collect_letters(storage, word, letters);
    EXPECT_TRUE(letters.allocated);
    EXPECT_EQ(letters.lower, 0);
    EXPECT_EQ(letters.upper, 5);
    const std::string_view expected[] = {"", "H", "e", "l", "l", "o"};
    for (std::int16_t k = 0; k <= 5; ++k) {
        EXPECT_EQ(text_characters(storage, element_text(letters, k)), expected[k]) << k;
    }
    EXPECT_EQ(intermediates_in_use(storage), 0);
    // What remains in use is the word itself, six elements, and five one-character texts; the
    // empty element 0 takes no character room.
    EXPECT_EQ(free_room(storage), pool_size - stored_text_bytes(5) - element_storage_bytes(6) -
                                      5 * stored_text_bytes(1));
}

TEST_F(TextOperations, LettersOfTheEmptyWordIsOneEmptyElement) {
    TextVariable word;
    TextArray letters;
    assign_text(storage, variable_text(word), make_text(storage, ""));
    collect_letters(storage, word, letters);
    EXPECT_EQ(letters.lower, 0);
    EXPECT_EQ(letters.upper, 0);
    EXPECT_EQ(text_characters(storage, element_text(letters, 0)), "");
    // An empty word occupies no room, so only the single array element is counted.
    EXPECT_EQ(free_room(storage), pool_size - element_storage_bytes(1));
}

TEST_F(TextOperations, ElementsAreReachedFromTheLowerBound) {
    TextArray array;
    allocate_text_array(storage, array, -3, 3);
    for (std::int16_t k = -3; k <= 3; ++k) {
        // Element -3 gets one character and element 3 gets seven, so a wrong offset from the lower
        // bound shows as a wrong length. The temporary string lasts only until the end of this
        // statement.
        assign_text(storage, element_text(array, k), constant_text(std::string(k + 4, 'x')));
    }
    for (std::int16_t k = -3; k <= 3; ++k) {
        EXPECT_EQ(text_length(storage, element_text(array, k)), k + 4);
    }
    // The sizes for lengths 1 to 7 are written out to check them independently of
    // stored_text_bytes: the length plus two, rounded up to an even number, so 1 and 2 take 4
    // bytes and 7 takes 10.
    EXPECT_EQ(free_room(storage),
              pool_size - element_storage_bytes(7) - 4 - 4 - 6 - 6 - 8 - 8 - 10);
}

}  // namespace
}  // namespace zorble
