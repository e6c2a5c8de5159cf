/*
 * Keeps the message texts in one constant byte block and finds a text by scanning that block from
 * the front. A lookup skips the signature, then steps from entry to entry until the identifier
 * matches or the end marker comes.
 */
#include "lifetime/messages.h"

namespace zorble {
namespace {

// Each entry: identifier (low byte, high byte), text, zero byte.
// clang-format off
constexpr char table[] =
    "<<FMSG>>"
    "\x05\x10" "Illegal function call\0"
    "\x06\x10" "Overflow\0"
    "\x07\x10" "Out of memory\0"
    "\x09\x10" "Subscript out of range\0"
    "\x0A\x10" "Duplicate definition\0"
    "\x0B\x10" "Division by zero\0"
    "\x0E\x10" "Out of string space\0"
    "\x10\x10" "String formula too complex\0"
    "\x3E\x10" "Input past end of file\0"
    "\xFF\x10" "Unprintable error\0"
    "\x00\x80" "Redo from start\0"
    "\x07\x80" "Hit any key to return to system\0"
    "\x08\x80" " in \0"
    "\x0B\x80" "module \0"
    "\x0C\x80" " at address \0"
    "\x0D\x80" "*Break*\0"
    "\x00\x90" "String space corrupt\0"
    "\x07\x90" "Out of stack space\0"
    "\x00\x98" "Requires DOS 2.10 or later\0"
    "\x02\x98" "Out of memory\0"
    "\x03\x98" "DOS memory-arena error\0"
    "\x04\x98" "Far heap corrupt\0"
    "\xFF\xFF";
// clang-format on

constexpr std::string_view signature = "<<FMSG>>";
constexpr std::uint16_t end_of_table = 0xFFFF;

}  // namespace

std::string_view message_table_bytes() {
    // The explicit length carries the view past the zero bytes between entries; the minus 1 drops
    // the zero that the literal itself adds, so the view ends at FF FF.
    return {table, sizeof table - 1};
}

std::optional<std::string_view> find_message(std::uint16_t identifier) {
    std::string_view rest = message_table_bytes().substr(signature.size());
    while (rest.size() >= 2) {
        // Without unsigned char, bytes from 0x80 up could sign-extend and spoil the OR; 07 80 must
        // give 0x8007.
        auto low = static_cast<unsigned char>(rest[0]);
        auto high = static_cast<unsigned char>(rest[1]);
        auto entry = static_cast<std::uint16_t>(low | high << 8);
        // Tested before the comparison, so asking for 0xFFFF finds nothing.
        if (entry == end_of_table) break;
        rest.remove_prefix(2);
        std::string_view text = rest.substr(0, rest.find('\0'));
        if (entry == identifier) return text;
        rest.remove_prefix(text.size() + 1);
    }
    return std::nullopt;
}

}  // namespace zorble
