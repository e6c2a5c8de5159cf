/*
 * Checks the arithmetic of values/numbers.h: rounding to sixteen-bit integers, comparing,
 * narrowing to single precision, and the error codes that floating-point faults turn into. Results
 * depend on the thread's rounding mode and exception flags, so the fixture calls
 * establish_float_settings before each test. Expected failures run inside error_raised, which
 * hands back the code raised, or 0 when the operation went through. Most tests walk a table and
 * print the failing case.
 */
#include "values/numbers.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>

#include "error_raised.h"
#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

constexpr Evaluation infinity = std::numeric_limits<Evaluation>::infinity();
constexpr Evaluation not_a_number = std::numeric_limits<Evaluation>::quiet_NaN();

using testing::error_raised;

struct Numbers : ::testing::Test {
    void SetUp() override { establish_float_settings(); }
};

TEST_F(Numbers, EvaluationCarriesASixtyFourBitSignificand) {
    // A long double with a 53-bit significand, as some platforms have, fails here before its
    // rounding can confuse the later tests.
    EXPECT_EQ(std::numeric_limits<Evaluation>::digits, 64);
    EXPECT_EQ(std::numeric_limits<Single>::digits, 24);
}

TEST_F(Numbers, SettingsPutBackRoundingToNearestAndClearTheFlags) {
    // The state is spoiled on purpose: a conversion that still followed upward rounding would turn
    // 2.5 into 3, not 2.
    std::fesetround(FE_UPWARD);
    std::feraiseexcept(FE_OVERFLOW | FE_INEXACT);
    establish_float_settings();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(round_to_integer(2.5L), 2);
}

TEST_F(Numbers, RoundToIntegerTiesGoToTheEvenNeighbour) {
    struct Case {
        Evaluation x;
        std::int16_t expected;
    };
    // 1.5 and 2.5 both give 2. -32768.5 lies below the sixteen-bit range but ties to the even
    // -32768, so it is accepted.
    const Case cases[] = {
        {0.5L, 0},           {1.5L, 2},           {2.5L, 2},         {-0.5L, 0},
        {-1.5L, -2},         {-2.5L, -2},         {0.49L, 0},        {0.51L, 1},
        {-0.0L, 0},          {32766.5L, 32766},   {32767.0L, 32767}, {32767.4L, 32767},
        {-32768.0L, -32768}, {-32768.5L, -32768}, {255.0L, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_integer(c.x), c.expected) << static_cast<double>(c.x);
    }
}

TEST_F(Numbers, RoundToIntegerOutsideSixteenBitsIsAnOverflow) {
    // The range is judged after rounding: 32767.5 ties to 32768, which does not fit, and -32768.51
    // is just past the tie, so it goes to -32769.
    const Evaluation cases[] = {32767.5L, 32768.0L, -32768.51L, -32769.0L,
                                1e10L,    infinity, -infinity,  not_a_number};
    for (Evaluation x : cases) {
        EXPECT_EQ(error_raised([x] { round_to_integer(x); }), error::overflow)
            << static_cast<double>(x);
    }
}

TEST_F(Numbers, CentringColumnsRoundTiesToEven) {
    struct Case {
        std::int16_t length;
        std::int16_t column;
    };
    // Lengths 3, 4 and 5 share column 38, because 38.5 and 37.5 both tie to it. Texts longer than
    // 80 give zero or negative columns: 83 gives -1.5, rounded to -2.
    const Case cases[] = {
        {0, 40},  {1, 40}, {2, 39}, {3, 38}, {4, 38}, {5, 38}, {6, 37},  {7, 36},    {9, 36},
        {11, 34}, {77, 2}, {78, 1}, {79, 0}, {80, 0}, {81, 0}, {83, -2}, {255, -88},
    };
    for (const Case& c : cases) {
        Single length = integer_to_single(c.length);
        EXPECT_EQ(round_to_integer(divide(subtract(80.0f, length), 2.0f)), c.column)
            << "length " << c.length;
    }
}

TEST_F(Numbers, IntegerToSingleIsExact) {
    const std::int16_t cases[] = {-32768, -1, 0, 1, 255, 32767};
    for (std::int16_t n : cases) {
        EXPECT_EQ(integer_to_single(n), static_cast<float>(n));
        EXPECT_EQ(round_to_integer(integer_to_single(n)), n);
    }
}

TEST_F(Numbers, CompareNumbersOrdersLikeRealNumbers) {
    struct Case {
        Evaluation x;
        Evaluation y;
        Order expected;
    };
    const Case cases[] = {
        {1.0L, 0.0L, Order::above},  {0.0L, 1.0L, Order::below},  {1.0L, 1.0L, Order::equal},
        {-0.0L, 0.0L, Order::equal}, {-1.0L, 1.0L, Order::below}, {1.5L, 1.0L, Order::above},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_numbers(c.x, c.y), c.expected)
            << static_cast<double>(c.x) << " against " << static_cast<double>(c.y);
    }
}

TEST_F(Numbers, LoopIndexStepsAreExactInSinglePrecision) {
    // The sum is narrowed to single after every step, and each step builds on the last, so ASSERT
    // stops at the first wrong value.
    Single position = 0.0f;
    for (int n = 1; n <= 256; ++n) {
        position = store_single(add(position, 1.0f));
        ASSERT_EQ(round_to_integer(position), n);
    }
    // Continues from the 256 left by the first loop and runs through zero to -1.
    for (int n = 255; n >= -1; --n) {
        position = store_single(add(position, -1.0f));
        ASSERT_EQ(round_to_integer(position), n);
    }
}

TEST_F(Numbers, FloatingPointFaultsBecomeRunTimeErrors) {
    constexpr Evaluation largest = std::numeric_limits<Evaluation>::max();
    struct Case {
        const char* what;
        std::function<void()> operation;
        std::uint16_t code;
    };
    // A nonzero number over zero of either sign is a division by zero, but 0 / 0 is an invalid
    // operation and reports overflow, as comparing with not a number does. 1e39 fits an Evaluation
    // and exceeds only the single range, so the store itself must raise the error.
    const Case cases[] = {
        {"1 / 0", [] { divide(1.0L, 0.0L); }, error::division_by_zero},
        {"-1 / 0", [] { divide(-1.0L, 0.0L); }, error::division_by_zero},
        {"1 / -0", [] { divide(1.0L, -0.0L); }, error::division_by_zero},
        {"0 / 0", [] { divide(0.0L, 0.0L); }, error::overflow},
        {"largest * 2 by division", [=] { divide(largest, 0.5L); }, error::overflow},
        {"largest + largest", [=] { add(largest, largest); }, error::overflow},
        {"-largest - largest", [=] { subtract(-largest, largest); }, error::overflow},
        {"store 1e39", [] { store_single(1e39L); }, error::overflow},
        {"store -1e39", [] { store_single(-1e39L); }, error::overflow},
        {"compare with not a number", [] { compare_numbers(not_a_number, 0.0L); }, error::overflow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_raised(c.operation), c.code) << c.what;
    }
}

TEST_F(Numbers, UnderflowDenormalsAndInexactResultsPassSilently) {
    EXPECT_EQ(error_raised([] { store_single(1e-40L); }), 0);  // a denormal single
    EXPECT_EQ(store_single(1e-50L), 0.0f);                     // underflows to zero
    EXPECT_EQ(error_raised([] { divide(1.0L, 3.0L); }), 0);
    EXPECT_EQ(store_single(divide(1.0L, 3.0L)), 1.0f / 3.0f);
    // This literal is slightly above the largest single, by less than half a step, so it rounds
    // back to that value without overflowing.
    EXPECT_EQ(store_single(3.4028235e38L), std::numeric_limits<Single>::max());
    EXPECT_EQ(divide(80.0L, 2.0L), 40.0L);
}

}  // namespace
}  // namespace zorble
