#pragma once
// The window's keyboard, read as the PC's BIOS read its keyboard. SDL's key events carry
// scancodes that SDL made from Linux key codes on every Linux back end; they are turned
// back into those key codes and fed to the BIOS keyboard state of platform/pc, the Linux
// console's path, so that every key, Ctrl+Break and Alt with keypad digits act as on the
// PC. The characters are the desktop's own: its layout, AltGr and dead keys as it composes
// them (SDL's text events, which follow their key), made CP437. The lock states are the
// desktop's. A held key repeats at the PC's typematic rate, not the desktop's.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/pc/bios_keyboard.h"
#include "platform/pc/pc_key.h"

namespace zorble {

// The PC's typematic defaults: the delay before a held key repeats, and the time between
// repeats (10.9 a second).
inline constexpr std::uint32_t typematic_delay_ms = 500;
inline constexpr std::uint32_t typematic_period_ms = 92;

// The Linux key code of an SDL scancode; 0 for a key the PC keyboard has no code for.
int linux_key_code(SDL_Scancode scancode);

struct WindowKeys {
    BiosKeyboard bios;
    // The key of the last key down, while its text may follow: its Linux key code (0: none)
    // and the character the layout gives it unshifted (SDL's key symbol).
    int text_code = 0;
    SDL_Keycode text_symbol = 0;
    // The right Alt key was held with it: unless the desktop's text is a character of AltGr's
    // own, the key is Alt with the key, decided when the text comes or at the next event.
    bool alt_unless_text = false;
    bool drop_text = false;  // the key down made its PC keys itself: its text is not typed
    // The held key that repeats: its key code (0: none), the keys the desktop's text gave for
    // it (a repeat types them again), and when it repeats next (SDL's milliseconds).
    int repeat_code = 0;
    std::deque<PcKey> repeat_text;
    std::uint32_t repeat_at = 0;
    // Alt+Enter was pressed: the window's own key (full screen), not the program's. The
    // window reads and clears it.
    bool toggle_fullscreen = false;
};

// Sets the keyboard up with the desktop's lock states (SDL_GetModState) and nothing held.
void window_keys_start(WindowKeys& keys);

// Takes an event: a key down or up, or text the desktop composed. Completed PC keys are
// appended to `out`. True when the event was the keyboard's. A lost focus lets go of every
// held key (false: the event is the window's too).
bool window_keys_take(WindowKeys& keys, const SDL_Event& event, std::deque<PcKey>& out);

// The milliseconds from `now` until window_keys_tick has keys to give (a repeat, or a key
// waiting for text that did not come: 0); -1 when nothing is due.
int window_keys_next_deadline_ms(const WindowKeys& keys, std::uint32_t now);

// Appends what is due at `now`: a key whose text did not come, the held key's repeat.
void window_keys_tick(WindowKeys& keys, std::uint32_t now, std::deque<PcKey>& out);

// Text pasted into the window (UTF-8), typed as keys as a terminal types a paste: each
// character its CP437 code (refused with the bell where the PC set lacks it), a line break
// Enter, a tab Tab; other control characters are left out, as terminals leave them out.
void window_keys_type_text(std::string_view utf8, std::deque<PcKey>& out);

}  // namespace zorble
