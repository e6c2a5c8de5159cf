#pragma once
// The keyboard of a Linux virtual console, read as the PC's BIOS read its keyboard. On a VT
// the keyboard is switched to key codes (K_MEDIUMRAW) for the run, and the key codes go
// through the BIOS keyboard state (platform/pc/bios_keyboard.h); the characters come from
// the console's own keymap (read once, at the take), so that the user's layout holds.
// Alt+Fn switches consoles here, as it does in the console's own modes.
//
// Two parts: the key-code decoder (bytes in, PC keys and requests out), and the routines
// that take the console's keyboard and give it back. The give-back and the take again are
// async-signal-safe: a signal handler may call them.
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/pc/bios_keyboard.h"
#include "platform/pc/key_codes.h"
#include "platform/pc/pc_key.h"

namespace zorble {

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

struct VtDecoder {
    BiosKeyboard bios;  // the modifiers, the locks, Alt with the keypad digits
    VtKeymap keymap;
    KeyLayout layout;  // the keymap, as the BIOS keyboard asks for characters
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
