#include "platform/vt/linux_vt.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/vt.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace zorble {
namespace {

// ---- The keymap as the BIOS keyboard's layout ------------------------------------------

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

bool is_hole(std::uint16_t symbol) {
    return symbol == K_HOLE || symbol == K_NOSUCHMAP;
}

// The character of a key from the keymap, with Shift and Caps Lock; the US key where the
// keymap has nothing there (a hole, or a keymap read in a mode that hides Unicode). A key
// the keymap gives something else (a dead key, a console switch) gives no character.
char32_t layout_character(const VtKeymap& map, std::uint8_t locks, int code, bool shift) {
    const Symbol plain = character_of(map.plain[code]);
    const bool caps = (locks & lock::caps) != 0 && plain.letter;
    const bool shifted = shift != caps;
    const std::uint16_t entry = shifted ? map.shifted[code] : map.plain[code];
    const Symbol chosen = character_of(entry);
    if (chosen.character != 0) return chosen.character;
    if (!is_hole(entry)) return 0;
    const char32_t us = us_character(code);
    if (us == 0 || !shifted) return us;
    return pc_key_for(us, modifier::shift).value_or(PcKey{}).character;
}

// AltGr's character of a key: none where the AltGr table gives the plain key's character.
char32_t altgr_character(const VtKeymap& map, bool shift, int code) {
    const std::uint16_t* table = shift ? map.shifted_altgr : map.altgr;
    const Symbol symbol = character_of(table[code]);
    const Symbol plain = character_of(map.plain[code]);
    return symbol.character != plain.character ? symbol.character : 0;
}

LayoutAnswer keymap_character(void* context, const BiosKeyboard& keyboard, int code,
                              LayoutQuestion question) {
    const VtDecoder& d = *static_cast<const VtDecoder*>(context);
    if (code < 0 || code >= vt_keys) return {};
    const bool shift = bios_shift_held(keyboard);
    if (question == LayoutQuestion::ctrl)
        return {0, layout_character(d.keymap, keyboard.locks, code, false)};
    if (keyboard.right_alt && d.layout.right_alt_is_altgr)
        return {0, altgr_character(d.keymap, shift, code)};
    return {0, layout_character(d.keymap, keyboard.locks, code, shift)};
}

int console_of_function_key(int code) {
    if (code >= keycode::f1 && code <= keycode::f10) return code - keycode::f1 + 1;
    if (code == keycode::f11) return 11;
    if (code == keycode::f12) return 12;
    return 0;
}

}  // namespace

void vt_decoder_start(VtDecoder& decoder, const VtKeymap& keymap, std::uint8_t locks) {
    decoder = VtDecoder{};
    decoder.keymap = keymap;
    bios_keyboard_start(decoder.bios, locks);
    decoder.layout.character = keymap_character;
    decoder.layout.right_alt_is_altgr = keymap.plain[keycode::right_alt] == K(KT_SHIFT, KG_ALTGR);
}

void vt_decode(VtDecoder& d, std::string_view bytes, std::deque<PcKey>& keys,
               VtRequests& requests) {
    d.layout.context = &d;  // the decoder's own keymap, wherever the decoder now lives
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        const int code = b & ~key_released;
        // Alt+Fn switches consoles: the keys let go on the other console never come here.
        const bool whole_code = d.bios.wide_code_bytes == 0 && code != 0;
        if (whole_code && (b & key_released) == 0 && bios_alt_held(d.bios)) {
            if (const int console = console_of_function_key(code); console != 0) {
                requests.switch_to = console;
                bios_release_modifiers(d.bios);
                continue;
            }
        }
        const KeyCodeOutcome outcome = bios_key_codes(d.bios, d.layout, bytes.substr(at, 1), keys);
        requests.locks_changed |= outcome.locks_changed;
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
