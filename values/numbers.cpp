#include "values/numbers.h"

#include <cfenv>
#include <cmath>

#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

constexpr Evaluation smallest_integer = -32768;
constexpr Evaluation largest_integer = 32767;

// Under these settings an operation that would make an infinity or a not-a-number raises
// its error instead, so no variable ever holds one and a non-finite result always means
// an invalid operation or an overflow.
Evaluation checked(Evaluation result) {
    if (!std::isfinite(result)) raise_runtime_error(error::overflow);
    return result;
}

}  // namespace

void establish_float_settings() {
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
}

Single integer_to_single(std::int16_t n) {
    return static_cast<Single>(n);
}

std::int16_t round_to_integer(Evaluation x) {
    // nearbyint rounds by the rounding setting: to nearest, ties to even.
    Evaluation rounded = std::nearbyint(x);
    if (!(rounded >= smallest_integer && rounded <= largest_integer))
        raise_runtime_error(error::overflow);
    return static_cast<std::int16_t>(rounded);
}

Order compare_numbers(Evaluation x, Evaluation y) {
    if (std::isnan(x) || std::isnan(y)) raise_runtime_error(error::overflow);
    if (x < y) return Order::below;
    if (x > y) return Order::above;
    return Order::equal;
}

Evaluation add(Evaluation x, Evaluation y) {
    return checked(x + y);
}

Evaluation subtract(Evaluation x, Evaluation y) {
    return checked(x - y);
}

Evaluation divide(Evaluation x, Evaluation y) {
    // A finite non-zero number over zero is a division by zero; zero over zero is invalid.
    if (y == 0 && x != 0 && std::isfinite(x)) raise_runtime_error(error::division_by_zero);
    return checked(x / y);
}

Single store_single(Evaluation x) {
    auto stored = static_cast<Single>(x);
    if (!std::isfinite(stored)) raise_runtime_error(error::overflow);
    return stored;
}

}  // namespace zorble
