#include "platform/vt/linux_vt.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/vt.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <optional>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

// ---- Key codes to PC keys ------------------------------------------------------------

struct NamedCode {
    int code;
    Key key;
};

// The keys that give the same PC key whatever the layout: the table of PC keys says what
// each gives with the modifiers held.
constexpr NamedCode named_codes[] = {
    {keycode::escape, Key::escape},
    {keycode::backspace, Key::backspace},
    {keycode::tab, Key::tab},
    {keycode::enter, Key::enter},
    {keycode::keypad_enter, Key::enter},
    {keycode::home, Key::home},
    {keycode::up, Key::up},
    {keycode::page_up, Key::page_up},
    {keycode::left, Key::left},
    {keycode::right, Key::right},
    {keycode::end, Key::end},
    {keycode::down, Key::down},
    {keycode::page_down, Key::page_down},
    {keycode::insert, Key::insert},
    {keycode::del, Key::del},
    {keycode::print_screen, Key::print_screen},
    {keycode::pause, Key::pause},
    {keycode::brk, Key::pause},
};

// F1 to F12; with Alt they switch to the console of their number.
constexpr NamedCode function_keys[] = {
    {keycode::f1, Key::f1},     {keycode::f1 + 1, Key::f2}, {keycode::f1 + 2, Key::f3},
    {keycode::f1 + 3, Key::f4}, {keycode::f1 + 4, Key::f5}, {keycode::f1 + 5, Key::f6},
    {keycode::f1 + 6, Key::f7}, {keycode::f1 + 7, Key::f8}, {keycode::f1 + 8, Key::f9},
    {keycode::f10, Key::f10},   {keycode::f11, Key::f11},   {keycode::f12, Key::f12},
};

// The keypad's digit keys: the digit with Num Lock, the editing key without.
struct PadKey {
    int code;
    char digit;
    Key key;
};

constexpr PadKey pad_keys[] = {
    {71, '7', Key::home},   {72, '8', Key::up},     {73, '9', Key::page_up},
    {75, '4', Key::left},   {76, '5', Key::centre}, {77, '6', Key::right},
    {79, '1', Key::end},    {80, '2', Key::down},   {81, '3', Key::page_down},
    {82, '0', Key::insert}, {83, '.', Key::del},
};

struct PadOperator {
    int code;
    char character;
};

constexpr PadOperator pad_operators[] = {
    {keycode::keypad_star, '*'},
    {keycode::keypad_minus, '-'},
    {keycode::keypad_plus, '+'},
    {keycode::keypad_slash, '/'},
};

// The unshifted US character of the key at a key code, as Alt and Ctrl see the key on
// the PC: the letter rows' key codes are their scan codes (the rows of pc_key.h), the
// digit row starts at key code 2.
char32_t us_key(int code) {
    constexpr int digit_row_first_code = 2;
    if (code == keycode::space) return ' ';
    for (const AltRow& row : alt_rows) {
        const int first =
            row.first_scan == alt_rows[0].first_scan ? digit_row_first_code : row.first_scan;
        if (code >= first && code < first + static_cast<int>(row.keys.size()))
            return static_cast<unsigned char>(row.keys[static_cast<std::size_t>(code - first)]);
    }
    return 0;
}

template <typename Row, std::size_t count>
const Row* find_code(const Row (&rows)[count], int code) {
    for (const Row& row : rows) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

int console_of_function_key(int code) {
    const NamedCode* key = find_code(function_keys, code);
    return key == nullptr ? 0 : static_cast<int>(key - function_keys) + 1;
}

// A key symbol of the keymap as a character, and whether Caps Lock shifts it.
struct Symbol {
    char32_t character = 0;  // 0: the symbol is no character
    bool letter = false;
};

Symbol character_of(std::uint16_t symbol) {
    const int type = symbol >> 8;
    const int value = symbol & 0xFF;
    if (type >= 0xF0) {  // a Unicode entry
        const char32_t c = symbol ^ 0xF000;
        return {c, (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')};
    }
    if ((type == KT_LATIN || type == KT_LETTER) && value != 0) {
        const auto c = static_cast<char32_t>(value);
        return {c, type == KT_LETTER || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')};
    }
    return {};
}

bool shift_held(const VtDecoder& d) {
    return d.left_shift || d.right_shift;
}
bool ctrl_held(const VtDecoder& d) {
    return d.left_ctrl || d.right_ctrl;
}
bool altgr_held(const VtDecoder& d) {
    return d.right_alt && d.right_alt_is_altgr;
}
bool alt_held(const VtDecoder& d) {
    return d.left_alt || d.right_alt;
}

Modifiers modifiers(const VtDecoder& d) {
    Modifiers mods = modifier::none;
    if (shift_held(d)) mods |= modifier::shift;
    if (ctrl_held(d)) mods |= modifier::ctrl;
    if (alt_held(d)) mods |= modifier::alt;
    return mods;
}

// A character typed, as a PC key: ASCII as the table of PC keys has it, others by their
// code in the PC character set (refused where it has none).
std::optional<PcKey> typed(char32_t c) {
    if (c < 0x80) return pc_key_for(c, modifier::none);
    const int code = cp437_code_for(c);
    if (code < 32) return refused_key;
    return PcKey{static_cast<std::uint8_t>(code), 0};
}

bool is_hole(std::uint16_t symbol) {
    return symbol == K_HOLE || symbol == K_NOSUCHMAP;
}

// The character of a key from the keymap, with Shift and Caps Lock; the US key where the
// keymap has nothing there (a hole, or a keymap read in a mode that hides Unicode). A key
// the keymap gives something else (a dead key, a console switch) gives no character.
char32_t layout_character(const VtDecoder& d, int code, bool shift) {
    const Symbol plain = character_of(d.keymap.plain[code]);
    const bool caps = (d.locks & lock::caps) != 0 && plain.letter;
    const bool shifted = shift != caps;
    const std::uint16_t entry = shifted ? d.keymap.shifted[code] : d.keymap.plain[code];
    const Symbol chosen = character_of(entry);
    if (chosen.character != 0) return chosen.character;
    if (!is_hole(entry)) return 0;
    const char32_t us = us_key(code);
    if (us == 0 || !shifted) return us;
    return pc_key_for(us, modifier::shift).value_or(PcKey{}).character;
}

std::optional<PcKey> character_key(const VtDecoder& d, int code) {
    if (altgr_held(d)) {
        const std::uint16_t* table = shift_held(d) ? d.keymap.shifted_altgr : d.keymap.altgr;
        const Symbol symbol = character_of(table[code]);
        const Symbol plain = character_of(d.keymap.plain[code]);
        if (symbol.character != 0 && symbol.character != plain.character)
            return typed(symbol.character);
    }
    if (alt_held(d)) return pc_key_for(us_key(code), modifier::alt);
    if (ctrl_held(d)) {
        const char32_t c = layout_character(d, code, false);
        return c < 0x80 ? pc_key_for(c, modifier::ctrl) : std::nullopt;
    }
    const char32_t c = layout_character(d, code, shift_held(d));
    if (c == 0) return std::nullopt;
    return typed(c);
}

std::optional<PcKey> pad_key(VtDecoder& d, const PadKey& pad) {
    if (alt_held(d) && pad.digit != '.') {
        d.alt_number = ((d.alt_number < 0 ? 0 : d.alt_number) * 10 + (pad.digit - '0')) % 256;
        return std::nullopt;
    }
    const bool digits = ((d.locks & lock::num) != 0) != shift_held(d);
    if (digits && !ctrl_held(d) && !alt_held(d)) return pc_key_for(pad.digit, modifier::none);
    return pc_key_for(pad.key, modifiers(d) & ~modifier::shift);
}

bool* modifier_flag(VtDecoder& d, int code) {
    switch (code) {
        case keycode::left_shift:
            return &d.left_shift;
        case keycode::right_shift:
            return &d.right_shift;
        case keycode::left_ctrl:
            return &d.left_ctrl;
        case keycode::right_ctrl:
            return &d.right_ctrl;
        case keycode::left_alt:
            return &d.left_alt;
        case keycode::right_alt:
            return &d.right_alt;
        default:
            return nullptr;
    }
}

int lock_index(int code) {
    switch (code) {
        case keycode::scroll_lock:
            return 0;
        case keycode::num_lock:
            return 1;
        case keycode::caps_lock:
            return 2;
        default:
            return -1;
    }
}

constexpr std::uint8_t lock_flags[] = {lock::scroll, lock::num, lock::caps};

// Alt let go after digits on the keypad: the character of that number, as the BIOS gave it.
void end_alt_number(VtDecoder& d, std::deque<PcKey>& keys) {
    if (alt_held(d) || d.alt_number < 0) return;
    if (d.alt_number != 0) keys.push_back({static_cast<std::uint8_t>(d.alt_number), 0});
    d.alt_number = -1;
}

std::optional<PcKey> pressed_key(VtDecoder& d, int code, VtRequests& requests) {
    if (alt_held(d)) {
        if (const int console = console_of_function_key(code); console != 0) {
            requests.switch_to = console;
            // The keys let go on the other console never come here.
            d.left_shift = d.right_shift = d.left_ctrl = d.right_ctrl = false;
            d.left_alt = d.right_alt = false;
            d.alt_number = -1;
            return std::nullopt;
        }
    }
    if (const PadKey* pad = find_code(pad_keys, code)) return pad_key(d, *pad);
    d.alt_number = -1;  // any other key ends the number
    if (const NamedCode* named = find_code(named_codes, code))
        return pc_key_for(named->key, modifiers(d));
    if (const NamedCode* f = find_code(function_keys, code))
        return pc_key_for(f->key, modifiers(d));
    if (const PadOperator* op = find_code(pad_operators, code)) {
        if (modifiers(d) != modifier::none) return std::nullopt;
        return pc_key_for(op->character, modifier::none);
    }
    if (us_key(code) != 0 || code == keycode::key_102nd) return character_key(d, code);
    return std::nullopt;
}

void decode_code(VtDecoder& d, int code, bool release, std::deque<PcKey>& keys,
                 VtRequests& requests) {
    if (bool* held = modifier_flag(d, code)) {
        *held = !release;
        if (release) end_alt_number(d, keys);
        return;
    }
    if (const int index = lock_index(code); index >= 0) {
        if (!release && !d.held_locks[index]) {
            d.locks ^= lock_flags[index];
            requests.locks_changed = true;
        }
        d.held_locks[index] = !release;
        return;
    }
    if (release || code <= 0 || (code >= vt_keys && code != keycode::brk)) return;
    if (const std::optional<PcKey> key = pressed_key(d, code, requests)) keys.push_back(*key);
}

}  // namespace

void vt_decoder_start(VtDecoder& decoder, const VtKeymap& keymap, std::uint8_t locks) {
    decoder = VtDecoder{};
    decoder.keymap = keymap;
    decoder.locks = locks & (lock::scroll | lock::num | lock::caps);
    decoder.right_alt_is_altgr = keymap.plain[keycode::right_alt] == K(KT_SHIFT, KG_ALTGR);
}

void vt_decode(VtDecoder& d, std::string_view bytes, std::deque<PcKey>& keys,
               VtRequests& requests) {
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (d.wide_code_bytes > 0) {
            d.wide_code = (d.wide_code << 7) | (b & 0x7F);
            if (--d.wide_code_bytes == 0)
                decode_code(d, d.wide_code, d.wide_release, keys, requests);
            continue;
        }
        if ((b & 0x7F) == 0) {  // a key code above 127 follows in two bytes
            d.wide_code_bytes = 2;
            d.wide_code = 0;
            d.wide_release = (b & 0x80) != 0;
            continue;
        }
        decode_code(d, b & 0x7F, (b & 0x80) != 0, keys, requests);
    }
}

// ---- The console's keyboard ------------------------------------------------------------

namespace {

void read_table(int fd, unsigned char table, std::uint16_t (&entries)[vt_keys]) {
    for (int code = 0; code < vt_keys; ++code) {
        kbentry entry{table, static_cast<unsigned char>(code), 0};
        entries[code] = ioctl(fd, KDGKBENT, &entry) == 0 ? entry.kb_value : K_HOLE;
    }
}

void read_keymap(int fd, VtKeymap& keymap) {
    constexpr unsigned char shift = 1 << KG_SHIFT;
    constexpr unsigned char altgr = 1 << KG_ALTGR;
    read_table(fd, 0, keymap.plain);
    read_table(fd, shift, keymap.shifted);
    read_table(fd, altgr, keymap.altgr);
    read_table(fd, shift | altgr, keymap.shifted_altgr);
}

std::uint8_t flags_with(const VtKeyboardSaved& saved, std::uint8_t locks) {
    constexpr std::uint8_t defaults = 0x70;  // the default flags, kept as they were
    return static_cast<std::uint8_t>((saved.flags & defaults) | (locks & 0x07));
}

void keep_errno_ioctl(int fd, unsigned long request, unsigned long argument) {
    const int saved_errno = errno;
    if (ioctl(fd, request, argument) != 0) {
        // Nothing more can be done: the console may be gone.
    }
    errno = saved_errno;
}

}  // namespace

bool vt_is_console(int fd) {
    int mode = 0;
    return fd >= 0 && ioctl(fd, KDGKBMODE, &mode) == 0;
}

bool vt_take_keyboard(int fd, VtKeyboardSaved& saved, VtKeymap& keymap, std::uint8_t& locks) {
    int mode = 0;
    if (fd < 0 || ioctl(fd, KDGKBMODE, &mode) != 0) return false;
    unsigned char flags = 0;
    unsigned char leds = 0;
    if (ioctl(fd, KDGKBLED, &flags) != 0) flags = 0;
    if (ioctl(fd, KDGETLED, &leds) != 0) leds = 0;
    read_keymap(fd, keymap);  // before the switch: in key-code mode Unicode entries hide
    if (ioctl(fd, KDSKBMODE, K_MEDIUMRAW) != 0) return false;
    saved = {fd, mode, flags, leds};
    locks = flags & 0x07;
    return true;
}

void vt_give_back_keyboard(const VtKeyboardSaved& saved) {
    if (saved.fd < 0) return;
    keep_errno_ioctl(saved.fd, KDSKBMODE, static_cast<unsigned long>(saved.mode));
    keep_errno_ioctl(saved.fd, KDSKBLED, saved.flags);
}

void vt_take_keyboard_again(const VtKeyboardSaved& saved, std::uint8_t locks) {
    if (saved.fd < 0) return;
    keep_errno_ioctl(saved.fd, KDSKBMODE, K_MEDIUMRAW);
    keep_errno_ioctl(saved.fd, KDSKBLED, flags_with(saved, locks));
}

void vt_set_locks(const VtKeyboardSaved& saved, std::uint8_t locks) {
    if (saved.fd >= 0) keep_errno_ioctl(saved.fd, KDSKBLED, flags_with(saved, locks));
}

void vt_switch_console(const VtKeyboardSaved& saved, int console) {
    if (saved.fd >= 0 && console > 0) keep_errno_ioctl(saved.fd, VT_ACTIVATE, console);
}

}  // namespace zorble
