#pragma once
// The window's keyboard, read as the PC's BIOS read its keyboard. SDL's key events carry
// the scancodes that SDL made from Linux key codes on every Linux back end; they are turned
// back into those key codes and fed to the same key-code path as the Linux console (the
// BIOS keyboard state of platform/pc), so that every key, Ctrl+Break and Alt with keypad
// digits act as on the PC. The characters are the desktop's own: its layout, AltGr and
// dead keys as it composes them (SDL's text events), made CP437. The lock states are the
// desktop's. A held key repeats at the PC's typematic rate (500 ms, then 10.9 a second),
// not the desktop's, so that the line editor sees the PC's repeat.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/pc/pc_key.h"

namespace zorble {

// The PC's typematic defaults: the delay before a held key repeats, and the time between
// repeats (10.9 a second).
inline constexpr std::uint32_t typematic_delay_ms = 500;
inline constexpr std::uint32_t typematic_period_ms = 92;

struct WindowKeys {
    // Left and right modifiers held, as the key events told them.
    bool left_shift = false, right_shift = false, left_ctrl = false, right_ctrl = false,
         left_alt = false, right_alt = false;
    bool right_alt_is_altgr = false;  // the desktop's layout makes the right Alt key AltGr
    std::uint8_t locks = 0;           // Scroll 1, Num 2, Caps 4, as the desktop has them
    int alt_number = -1;              // the number typed with Alt on the keypad; -1: none
    // The held key that repeats: its Linux key code (0: none), the PC keys it gave when it
    // went down, and when it repeats next (SDL's milliseconds).
    int repeat_code = 0;
    std::deque<PcKey> repeat_keys;
    std::uint32_t repeat_at = 0;
    bool awaiting_text = false;  // the key down gives its character by the text event after it
    // Alt+Enter was pressed: the window's own key (full screen), not the program's. The
    // window reads and clears it.
    bool toggle_fullscreen = false;
};

// Sets the keyboard up with the desktop's lock states (SDL_GetModState) and nothing held.
void window_keys_start(WindowKeys& keys);

// Takes an event: a key down or up, or text the desktop composed. Completed PC keys are
// appended to `keys`. True when the event was the keyboard's. A lost focus lets go of every
// held key (false: the event is the window's too).
bool window_keys_take(WindowKeys& keys, const SDL_Event& event, std::deque<PcKey>& out);

// The milliseconds from `now` until the held key repeats; -1 when no key repeats.
int window_keys_next_deadline_ms(const WindowKeys& keys, std::uint32_t now);

// Appends the repeats of the held key that are due at `now`.
void window_keys_tick(WindowKeys& keys, std::uint32_t now, std::deque<PcKey>& out);

// Text pasted into the window (UTF-8), typed as keys as a terminal paste is: each character
// its CP437 code, a line break Enter, a character the PC set lacks refused with the bell.
void window_keys_type_text(std::string_view utf8, std::deque<PcKey>& out);

}  // namespace zorble
