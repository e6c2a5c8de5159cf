#pragma once
// The key codes of a keyboard read key by key: the Linux kernel's input event codes, which
// the Linux console gives in its key-code mode and a window's physical keys are turned
// into, so that every such keyboard makes its PC keys through the BIOS keyboard state.
// The codes of the letter rows are the PC's own scan codes.

namespace zorble {

// The key codes the BIOS keyboard state knows by name.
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

// A key code as one byte of a key-code stream: the code pressed, or with this bit let go.
// Codes above 127 come as 0 (or 0x80), then two bytes of 7 bits each.
inline constexpr int key_released = 0x80;

}  // namespace zorble
