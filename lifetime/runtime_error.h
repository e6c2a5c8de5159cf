#pragma once
// Run-time errors as the operations raise them. An operation that fails throws a
// RuntimeError; the program's lifetime turns it into the report (or hands it to the
// error trap of field input).
#include <cstdint>

namespace zorble {

namespace error {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t subscript_out_of_range = 9;
inline constexpr std::uint16_t duplicate_definition = 10;
inline constexpr std::uint16_t division_by_zero = 11;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t string_formula_too_complex = 16;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t break_code = 0x800D;
inline constexpr std::uint16_t string_space_corrupt = 0x9000;
inline constexpr std::uint16_t out_of_stack_space = 0x9007;
inline constexpr std::uint16_t startup_out_of_memory = 0x9802;
}  // namespace error

struct RuntimeError {
    std::uint16_t code;
};

[[noreturn]] inline void raise_runtime_error(std::uint16_t code) {
    throw RuntimeError{code};
}

}  // namespace zorble
