#pragma once
// The PC's BIOS keyboard state, fed key codes (platform/pc/key_codes.h) pressed and let go:
// the Shift, Ctrl and Alt keys held, Caps, Num and Scroll Lock, Alt with the keypad digits,
// Ctrl+Break, and the PC keys of the extended keys and of Ctrl and Alt with a key, as the
// BIOS made them. The characters are the layout's: the caller supplies a KeyLayout, which
// either looks the character up (the Linux console's keymap) or leaves it to the caller,
// who then types it with bios_type_character (a window, whose desktop composes the
// characters and sends them after the key).
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/pc/pc_key.h"

namespace zorble {

// The lock flags, as the Linux console counts them (KDGKBLED): Scroll 1, Num 2, Caps 4.
namespace lock {
inline constexpr std::uint8_t scroll = 1, num = 2, caps = 4;
inline constexpr std::uint8_t all = scroll | num | caps;
}  // namespace lock

struct BiosKeyboard {
    std::uint8_t locks = 0;  // the lock flags in force
    bool left_shift = false, right_shift = false, left_ctrl = false, right_ctrl = false,
         left_alt = false, right_alt = false;
    bool held_locks[3] = {};  // a lock key is down: its repeats do not toggle again
    int alt_number = -1;      // the number typed with Alt on the keypad; -1: none
    // A key code above 127 arriving in a key-code stream: its bytes still due.
    int wide_code_bytes = 0;
    int wide_code = 0;
    bool wide_release = false;
};

// What a character key gives by the layout.
struct LayoutAnswer {
    char32_t accent = 0;        // a character given before `character` (a dead key's accent)
    char32_t character = 0;     // 0: the key gives no character (a dead key, a hole)
    bool caller_types = false;  // the caller types the key's character itself, later
};

// What the BIOS keyboard asks the layout about a character key.
enum class LayoutQuestion : std::uint8_t {
    typed,  // the character typed, with Shift, AltGr and the locks as the keyboard holds them
    ctrl,   // the key's character without Shift, which Ctrl makes a control code
};

// The layout the caller supplies: a table of one routine and its context.
struct KeyLayout {
    void* context = nullptr;
    LayoutAnswer (*character)(void* context, const BiosKeyboard& keyboard, int code,
                              LayoutQuestion question) = nullptr;
    bool right_alt_is_altgr = false;  // the right Alt key is AltGr, not Alt
};

// What a key code did besides the keys it made.
struct KeyCodeOutcome {
    bool locks_changed = false;  // a lock key toggled its lock (the LEDs are to follow)
    bool caller_types = false;   // the layout left this key's character to the caller
};

// Starts the state with the lock flags in force; no key held.
void bios_keyboard_start(BiosKeyboard& keyboard, std::uint8_t locks);
// A key code pressed (a repeat is a press again) or let go; the PC keys it completes are
// appended to `keys`.
KeyCodeOutcome bios_key_code(BiosKeyboard& keyboard, const KeyLayout& layout, int code,
                             bool released, std::deque<PcKey>& keys);
// A key-code stream (each byte a code, key_released set on a let-go; codes above 127 in
// three bytes) through bios_key_code; the outcomes' flags are or-ed.
KeyCodeOutcome bios_key_codes(BiosKeyboard& keyboard, const KeyLayout& layout,
                              std::string_view bytes, std::deque<PcKey>& keys);
// A character the layout gives, as a PC key: ASCII as the table of PC keys has it, others
// by their code in the PC character set (refused where it has none, or a code below 32).
void bios_type_character(char32_t character, std::deque<PcKey>& keys);
// Every modifier counts as let go and an Alt number is dropped: the let-go keys went
// elsewhere (the user switched to another console or window).
void bios_release_modifiers(BiosKeyboard& keyboard);

bool bios_shift_held(const BiosKeyboard& keyboard);
bool bios_ctrl_held(const BiosKeyboard& keyboard);
bool bios_alt_held(const BiosKeyboard& keyboard);  // either Alt key, AltGr too

// The character of the key at a key code on the US layout, unshifted (0: no character
// key), as Alt and Ctrl see the key on the PC.
char32_t us_character(int code);

}  // namespace zorble
