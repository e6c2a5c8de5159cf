#pragma once
// The message table: every text the program can show, by 16-bit identifier. Numbered
// run-time error n has identifier 4096 + n.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorble {

namespace message {
inline constexpr std::uint16_t runtime_error_base = 0x1000;
inline constexpr std::uint16_t unprintable_error = 0x10FF;
inline constexpr std::uint16_t redo_from_start = 0x8000;
inline constexpr std::uint16_t hit_any_key = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t break_text = 0x800D;
}  // namespace message

// The table as its block of bytes: "<<FMSG>>", then each entry as its identifier low byte
// first, its text and a zero byte, and the identifier 0xFFFF at the end.
std::string_view message_table_bytes();

// The text of the first entry with the identifier, read from the block.
std::optional<std::string_view> find_message(std::uint16_t identifier);

}  // namespace zorble
