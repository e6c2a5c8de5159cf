#pragma once
// The keys of the PC keyboard, named once: each extended key's scan code, and the table of
// the key words the BIOS gives for a key and the modifiers held with it. Every source of
// keys (the terminal's bytes through the key decoder, a keyboard read as key codes) makes
// its PC keys here; the line editor's key table and the tools name the keys from here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorble {

// A key as the PC keyboard delivers it: a character code 1..255, or code 0 with the scan
// code of a key that has no character. Ctrl+Break is code 0 with scan 0.
struct PcKey {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend bool operator==(PcKey, PcKey) = default;
};

// Alt with a character key of the US layout: the keys of each keyboard row have
// consecutive scan codes; Alt with the digit row has scan codes of its own.
struct AltRow {
    std::string_view keys;  // the row's keys, unshifted
    std::uint8_t first_scan;
};

inline constexpr AltRow alt_rows[] = {
    {"1234567890-=", 0x78},
    {"qwertyuiop[]", 0x10},
    {"asdfghjkl;'`", 0x1E},
    {"\\zxcvbnm,./", 0x2B},
};

// The scan code Alt gives with an unshifted key of the US layout; 0 for a key not on the rows.
constexpr std::uint8_t alt_scan(char key) {
    for (const AltRow& row : alt_rows) {
        const std::size_t at = row.keys.find(key);
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first_scan + at);
    }
    return 0;
}

// The scan codes of the extended keys, by the keys that give them.
namespace scan {
// clang-format off
inline constexpr std::uint8_t ctrl_break = 0x00;  // with character 0; also Ctrl+Pause
inline constexpr std::uint8_t escape = 0x01, alt_escape = escape;
inline constexpr std::uint8_t ctrl_2 = 0x03;      // Ctrl+2 (Ctrl+@)
inline constexpr std::uint8_t backspace = 0x0E, alt_backspace = backspace;
inline constexpr std::uint8_t tab = 0x0F, shift_tab = tab;
inline constexpr std::uint8_t enter = 0x1C, alt_enter = enter;
inline constexpr std::uint8_t space = 0x39;       // with character 32: Alt+Space, Ctrl+Space

inline constexpr std::uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F,
                              f6 = 0x40, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44,
                              f11 = 0x85, f12 = 0x86;
inline constexpr std::uint8_t shift_f1 = 0x54, shift_f2 = 0x55, shift_f3 = 0x56, shift_f4 = 0x57,
                              shift_f5 = 0x58, shift_f6 = 0x59, shift_f7 = 0x5A, shift_f8 = 0x5B,
                              shift_f9 = 0x5C, shift_f10 = 0x5D, shift_f11 = 0x87,
                              shift_f12 = 0x88;
inline constexpr std::uint8_t ctrl_f1 = 0x5E, ctrl_f2 = 0x5F, ctrl_f3 = 0x60, ctrl_f4 = 0x61,
                              ctrl_f5 = 0x62, ctrl_f6 = 0x63, ctrl_f7 = 0x64, ctrl_f8 = 0x65,
                              ctrl_f9 = 0x66, ctrl_f10 = 0x67, ctrl_f11 = 0x89, ctrl_f12 = 0x8A;
inline constexpr std::uint8_t alt_f1 = 0x68, alt_f2 = 0x69, alt_f3 = 0x6A, alt_f4 = 0x6B,
                              alt_f5 = 0x6C, alt_f6 = 0x6D, alt_f7 = 0x6E, alt_f8 = 0x6F,
                              alt_f9 = 0x70, alt_f10 = 0x71, alt_f11 = 0x8B, alt_f12 = 0x8C;

inline constexpr std::uint8_t home = 0x47, up = 0x48, page_up = 0x49, left = 0x4B, centre = 0x4C,
                              right = 0x4D, end = 0x4F, down = 0x50, page_down = 0x51,
                              insert = 0x52, del = 0x53;
inline constexpr std::uint8_t ctrl_print_screen = 0x72, ctrl_left = 0x73, ctrl_right = 0x74,
                              ctrl_end = 0x75, ctrl_page_down = 0x76, ctrl_home = 0x77,
                              ctrl_page_up = 0x84, ctrl_up = 0x8D, ctrl_centre = 0x8F,
                              ctrl_down = 0x91, ctrl_insert = 0x92, ctrl_del = 0x93,
                              ctrl_tab = 0x94;
inline constexpr std::uint8_t alt_home = 0x97, alt_up = 0x98, alt_page_up = 0x99, alt_left = 0x9B,
                              alt_right = 0x9D, alt_end = 0x9F, alt_down = 0xA0,
                              alt_page_down = 0xA1, alt_insert = 0xA2, alt_del = 0xA3,
                              alt_tab = 0xA5;
// clang-format on

// Alt with the character keys, from the rows above: the first and last key of each row,
// and the keys the tests and tools name.
inline constexpr std::uint8_t alt_1 = alt_scan('1'), alt_0 = alt_scan('0'),
                              alt_equals = alt_scan('='), alt_q = alt_scan('q'),
                              alt_p = alt_scan('p'), alt_a = alt_scan('a'), alt_l = alt_scan('l'),
                              alt_z = alt_scan('z'), alt_m = alt_scan('m'), alt_o = alt_scan('o'),
                              alt_x = alt_scan('x'), alt_left_bracket = alt_scan('['),
                              alt_semicolon = alt_scan(';');
}  // namespace scan

// The character code Ctrl gives with a key: ctrl('M') is Enter's 13, ctrl('[') Esc's 27,
// ctrl('H') Backspace's 8.
constexpr std::uint8_t ctrl(char key) {
    return static_cast<std::uint8_t>(key & 0x1F);
}

// A set of the codes below 32, bit n for code n: such as the control codes that the line
// editor enters as text, which a display's key source alone may give for a typed glyph.
using ControlCodes = std::uint32_t;
constexpr bool holds(ControlCodes codes, int code) {
    return code >= 0 && code < 32 && (codes >> code & 1u) != 0;
}

inline constexpr PcKey ctrl_break_key{0, scan::ctrl_break};
// A key that the line editor must refuse with the bell (a typed character the PC set has
// no code for, or a glyph below 32 that the key table does not enter) arrives as Ctrl+G,
// which the key table refuses.
inline constexpr PcKey refused_key{ctrl('G'), 0};

// A key with a name, as a key source tells it (the character keys are `character`).
// clang-format off
enum class Key : std::uint8_t {
    character, up, down, left, right, home, end, page_up, page_down, insert, del, centre,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    tab, enter, backspace, escape, pause, print_screen,
};
// clang-format on

// The modifier keys held with a key, as bits (the xterm modifier parameter is 1 + these).
using Modifiers = int;
namespace modifier {
inline constexpr Modifiers none = 0;
inline constexpr Modifiers shift = 1;
inline constexpr Modifiers alt = 2;
inline constexpr Modifiers ctrl = 4;
}  // namespace modifier

// The PC key the BIOS gives for a key with a name and the modifiers held: Alt wins over
// Ctrl, Ctrl over Shift. None where the PC keyboard gives nothing (Alt+centre).
std::optional<PcKey> pc_key_for(Key key, Modifiers mods);
// The PC key for an ASCII character typed on the US layout (0 is Ctrl+2's NUL), with the
// modifiers held: Alt and Ctrl give the key's own Alt and Ctrl words, Shift the shifted
// character. None where the PC keyboard gives nothing (Alt+!, Ctrl+9), and for a character
// beyond ASCII with Alt or Ctrl; beyond ASCII alone, the key source finds its code.
std::optional<PcKey> pc_key_for(char32_t character, Modifiers mods);

// The name of an extended key by its scan code ("Ctrl+Left", "Alt+Q"); empty when the PC
// keyboard has no key with that code.
std::string scan_name(std::uint8_t scan);

}  // namespace zorble
