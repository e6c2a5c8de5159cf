#pragma once
// The keyboard of a Linux virtual console, read as the PC's BIOS read its keyboard. On a VT
// the keyboard is switched to key codes (K_MEDIUMRAW) for the run, and PC keys are made
// from them here: characters from the console's own keymap (read once, at the take), so
// that the user's layout holds; the extended keys from the table of PC keys; the modifiers,
// Caps, Num and Scroll Lock, and Alt with the keypad digits tracked here, as the BIOS did.
//
// Two parts: the pure key-code decoder (bytes in, PC keys and requests out), and the
// routines that take the console's keyboard and give it back. The give-back and the take
// again are async-signal-safe: a signal handler may call them.
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/pc/pc_key.h"

namespace zorble {

// The Linux key codes (the kernel's input event codes) that the decoder knows by name.
namespace keycode {
inline constexpr int escape = 1, backspace = 14, tab = 15, enter = 28, left_ctrl = 29,
                     left_shift = 42, right_shift = 54, keypad_star = 55, left_alt = 56, space = 57,
                     caps_lock = 58, f1 = 59, f10 = 68, num_lock = 69, scroll_lock = 70,
                     keypad_7 = 71, keypad_minus = 74, keypad_plus = 78, keypad_dot = 83,
                     key_102nd = 86, f11 = 87, f12 = 88, keypad_enter = 96, right_ctrl = 97,
                     keypad_slash = 98, print_screen = 99, right_alt = 100, home = 102, up = 103,
                     page_up = 104, left = 105, right = 106, end = 107, down = 108, page_down = 109,
                     insert = 110, del = 111, pause = 119, left_meta = 125, right_meta = 126,
                     brk = 411;
}  // namespace keycode

inline constexpr int vt_keys = 128;  // key codes the keymap is read for

// The console's keymap as read at the take: the kernel's key symbol for each key code
// in the plain, Shift, AltGr and Shift+AltGr tables (KDGKBENT values; Unicode entries
// have the form 0xF000 ^ code point).
struct VtKeymap {
    std::uint16_t plain[vt_keys] = {};
    std::uint16_t shifted[vt_keys] = {};
    std::uint16_t altgr[vt_keys] = {};
    std::uint16_t shifted_altgr[vt_keys] = {};
};

// The lock flags as the kernel counts them (KDGKBLED, KDSKBLED): Scroll 1, Num 2, Caps 4.
namespace lock {
inline constexpr std::uint8_t scroll = 1, num = 2, caps = 4;
}

struct VtDecoder {
    VtKeymap keymap;
    std::uint8_t locks = 0;  // the lock flags in force
    bool left_shift = false, right_shift = false, left_ctrl = false, right_ctrl = false,
         left_alt = false, right_alt = false;
    bool right_alt_is_altgr = false;  // the keymap makes the right Alt key AltGr
    bool held_locks[3] = {};          // a lock key is down: its repeats do not toggle again
    int alt_number = -1;              // the number typed with Alt on the keypad; -1: none
    int wide_code_bytes = 0;          // bytes still due of a key code above 127
    int wide_code = 0;
    bool wide_release = false;
};

// What the decoded keys ask of the console besides keys.
struct VtRequests {
    int switch_to = 0;           // Alt+Fn, Ctrl+Alt+Fn: the console to switch to; 0: none
    bool locks_changed = false;  // the lock flags (and so the LEDs) are to be set
};

// Sets the decoder up for the keymap and lock flags read at the take.
void vt_decoder_start(VtDecoder& decoder, const VtKeymap& keymap, std::uint8_t locks);
// Feeds key-code bytes (K_MEDIUMRAW: the code, bit 7 set on release; codes above 127 as
// 0 or 0x80, then two bytes of 7 bits); completed PC keys are appended to `keys`.
void vt_decode(VtDecoder& decoder, std::string_view bytes, std::deque<PcKey>& keys,
               VtRequests& requests);

// ---- The console's keyboard ----------------------------------------------------------

// What the take found, to give back. Plain data, read by signal handlers.
struct VtKeyboardSaved {
    int fd = -1;             // the console; -1: nothing taken
    int mode = 0;            // its keyboard mode before (K_XLATE, K_UNICODE, ...)
    std::uint8_t flags = 0;  // its lock flags and default flags before (KDGKBLED)
    std::uint8_t leds = 0;   // its LEDs before (KDGETLED)
};

// Whether fd is a Linux virtual console (KDGKBMODE answers).
bool vt_is_console(int fd);
// Reads the keymap and lock flags, saves the mode, and switches the keyboard to key
// codes. False (and nothing changed) where fd is no console or the switch is refused.
bool vt_take_keyboard(int fd, VtKeyboardSaved& saved, VtKeymap& keymap, std::uint8_t& locks);
// Puts back the mode and the lock flags (and with them the LEDs). Async-signal-safe.
void vt_give_back_keyboard(const VtKeyboardSaved& saved);
// Takes key codes again after a stop, with the lock flags given. Async-signal-safe.
void vt_take_keyboard_again(const VtKeyboardSaved& saved, std::uint8_t locks);
// Sets the lock flags, which the console shows on the LEDs.
void vt_set_locks(const VtKeyboardSaved& saved, std::uint8_t locks);
// Switches to another console (VT_ACTIVATE), as Alt+Fn does in the kernel's own modes.
void vt_switch_console(const VtKeyboardSaved& saved, int console);

}  // namespace zorble
