#pragma once
// Single-precision numbers: variables hold IEEE single precision; expressions are evaluated
// with a 64-bit significand, rounding to nearest with ties to even. Invalid operation and
// overflow raise error 6, division by zero error 11; denormals, underflow and inexact
// results pass silently.
#include <cstdint>

namespace zorble {

using Single = float;
using Evaluation = long double;  // 64-bit significand on this machine

enum class Order : std::int8_t { below = -1, equal = 0, above = 1 };

// Rounding to nearest, ties to even, and the exception flags cleared. Run at start and
// again whenever an error is being reported.
void establish_float_settings();

Single integer_to_single(std::int16_t n);
// Nearest integer, ties to even; out of the 16-bit range, infinite or not a number: error 6.
std::int16_t round_to_integer(Evaluation x);
Order compare_numbers(Evaluation x, Evaluation y);

Evaluation add(Evaluation x, Evaluation y);
Evaluation subtract(Evaluation x, Evaluation y);
Evaluation divide(Evaluation x, Evaluation y);
// Rounds an evaluated result to single precision for storing into a variable.
Single store_single(Evaluation x);

}  // namespace zorble
