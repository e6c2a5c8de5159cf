#include "platform/vt/linux_vt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
// sys/wait.h before linux/keyboard.h, whose linux/wait.h makes sys/wait.h's names macros.
// clang-format off
#include <sys/wait.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/vt.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace zorble {
namespace {

// ---- The keymap as the BIOS keyboard's layout ------------------------------------------

// The accent of each dead key the keymap can hold (KT_DEAD), as the kernel gives them.
constexpr char32_t dead_key_accents[] = {'`', '\'', '^', '~', '"', ',', '_', 'U', '.',
                                         '*', '=',  'c', 'k', 'i', '#', 'o', '!', '?',
                                         '+', '-',  ')', '(', ':', 'n', ';', '$', '@'};

// A key symbol of the keymap: a character, a dead key's accent, or neither.
struct Symbol {
    char32_t character = 0;
    char32_t dead = 0;
};

int type_of(std::uint16_t symbol) {
    return symbol >> 8;
}

Symbol symbol_of(std::uint16_t symbol) {
    const int type = type_of(symbol);
    const int value = symbol & 0xFF;
    if (type >= 0xF0) return {static_cast<char32_t>(symbol ^ 0xF000), 0};  // Unicode
    if ((type == KT_LATIN || type == KT_LETTER) && value != 0)
        return {static_cast<char32_t>(value), 0};
    if (type == KT_DEAD && value < static_cast<int>(std::size(dead_key_accents)))
        return {0, dead_key_accents[value]};
    if (type == KT_DEAD2) return {0, static_cast<char32_t>(value)};
    return {};
}

bool is_hole(std::uint16_t symbol) {
    return symbol == K_HOLE || symbol == K_NOSUCHMAP;
}

// The keymap's entry for a key with Shift and Caps Lock, as the console chooses it: Caps
// Lock selects the tables of the modifier it locks, or else shifts the keys marked letters.
std::uint16_t entry_of(const VtKeymap& map, std::uint8_t locks, int code, bool shift) {
    const bool caps = (locks & lock::caps) != 0;
    if (caps && map.caps_modifier >= 0) return shift ? map.caps_shifted[code] : map.caps[code];
    const std::uint16_t entry = shift ? map.shifted[code] : map.plain[code];
    if (caps && type_of(entry) == KT_LETTER) return shift ? map.plain[code] : map.shifted[code];
    return entry;
}

// The symbol of a key from the keymap; the US key where the keymap has nothing there (a
// hole, or a keymap read in a mode that hides Unicode).
Symbol layout_symbol(const VtKeymap& map, std::uint8_t locks, int code, bool shift) {
    const std::uint16_t entry = entry_of(map, locks, code, shift);
    if (!is_hole(entry)) return symbol_of(entry);
    const char32_t us = us_character(code);
    const bool letter = us >= 'a' && us <= 'z';
    const bool shifted = shift != (letter && (locks & lock::caps) != 0);
    if (us == 0 || !shifted) return {us, 0};
    return {pc_key_for(us, modifier::shift).value_or(PcKey{}).character, 0};
}

// AltGr's symbol of a key: none where the AltGr table gives the plain key's character.
Symbol altgr_symbol(const VtKeymap& map, bool shift, int code) {
    const Symbol symbol = symbol_of((shift ? map.shifted_altgr : map.altgr)[code]);
    const Symbol plain = symbol_of(map.plain[code]);
    if (symbol.dead == 0 && symbol.character == plain.character) return {};
    return symbol;
}

// A dead key's accent and the character that follows, as the console composes them: the
// pair's entry in the accent table; the accent alone for a blank or the same accent again;
// else the accent, then the character.
LayoutAnswer compose(const VtKeymap& map, char32_t accent, char32_t character) {
    for (int i = 0; i < map.accent_count; ++i) {
        const VtAccent& entry = map.accents[i];
        if (entry.accent == accent && entry.base == character) return {0, entry.result};
    }
    if (character == ' ' || character == accent) return {0, accent};
    return {accent, character};
}

// What a symbol types after the dead key waiting (if any). A dead key waits for the next
// key; after another dead key it waits with what the two compose to.
LayoutAnswer type_symbol(VtDecoder& d, Symbol symbol) {
    if (symbol.dead != 0) {
        LayoutAnswer answer{.dead_key = true};
        if (d.dead == 0) {
            d.dead = symbol.dead;
            return answer;
        }
        const LayoutAnswer composed = compose(d.keymap, d.dead, symbol.dead);
        answer.accent = composed.accent;
        d.dead = composed.character;
        return answer;
    }
    if (symbol.character == 0 || d.dead == 0) return {0, symbol.character};
    const char32_t accent = d.dead;
    d.dead = 0;
    return compose(d.keymap, accent, symbol.character);
}

LayoutAnswer keymap_character(void* context, const BiosKeyboard& keyboard, int code,
                              LayoutQuestion question) {
    VtDecoder& d = *static_cast<VtDecoder*>(context);
    if (code < 0 || code >= vt_keys) return {};
    const bool shift = bios_shift_held(keyboard);
    if (question == LayoutQuestion::ctrl)
        return {0, layout_symbol(d.keymap, keyboard.locks, code, false).character};
    if (keyboard.right_alt && d.layout.right_alt_is_altgr)
        return type_symbol(d, altgr_symbol(d.keymap, shift, code));
    return type_symbol(d, layout_symbol(d.keymap, keyboard.locks, code, shift));
}

// The keys the console types a waiting accent before, as their keymap entries are
// characters or Enter.
constexpr int accent_ending_codes[] = {keycode::escape, keycode::backspace, keycode::tab,
                                       keycode::enter};

bool ends_accent(int code) {
    return std::find(std::begin(accent_ending_codes), std::end(accent_ending_codes), code) !=
           std::end(accent_ending_codes);
}

int console_of_function_key(int code) {
    if (code >= keycode::f1 && code <= keycode::f10) return code - keycode::f1 + 1;
    if (code == keycode::f11) return 11;
    if (code == keycode::f12) return 12;
    return 0;
}

// What the console does with a key pressed before the BIOS keyboard sees it: Alt+Fn
// switches consoles (true: the key is taken; the keys let go on the other console never
// come here), and Esc, Backspace, Tab and Enter type a waiting accent first.
bool console_press(VtDecoder& d, int code, std::deque<PcKey>& keys, VtRequests& requests) {
    if (!bios_alt_held(d.bios)) {
        if (d.dead != 0 && ends_accent(code)) {
            bios_type_character(d.dead, keys);
            d.dead = 0;
        }
        return false;
    }
    const int console = console_of_function_key(code);
    if (console == 0) return false;
    requests.switch_to = console;
    bios_release_modifiers(d.bios);
    return true;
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
        // A key code below 128 pressed: one byte, not part of a key code above 127.
        const bool press = d.bios.wide_code_bytes == 0 && b != 0 && (b & key_released) == 0;
        if (press && console_press(d, b, keys, requests)) continue;
        const KeyCodeOutcome outcome = bios_key_codes(d.bios, d.layout, bytes.substr(at, 1), keys);
        requests.locks_changed |= outcome.locks_changed;
    }
}

std::string_view vt_bytes_after_mode_change(const VtDecoder& d, std::string_view bytes) {
    if (bios_alt_held(d.bios)) return bytes;
    while (!bytes.empty() &&
           (bytes.front() == keycode::left_alt || bytes.front() == keycode::right_alt)) {
        bytes.remove_prefix(1);
    }
    return bytes;
}

// ---- The console's keyboard ------------------------------------------------------------

namespace {

void read_table(int fd, unsigned char table, std::uint16_t (&entries)[vt_keys]) {
    for (int code = 0; code < vt_keys; ++code) {
        kbentry entry{table, static_cast<unsigned char>(code), 0};
        entries[code] = ioctl(fd, KDGKBENT, &entry) == 0 ? entry.kb_value : K_HOLE;
    }
}

void read_accents(int fd, VtKeymap& keymap) {
    keymap.accent_count = 0;
    kbdiacrsuc table{};
    if (ioctl(fd, KDGKBDIACRUC, &table) == 0) {
        for (unsigned i = 0; i < table.kb_cnt && i < std::size(keymap.accents); ++i) {
            const kbdiacruc& entry = table.kbdiacruc[i];
            keymap.accents[keymap.accent_count++] = {entry.diacr, entry.base, entry.result};
        }
        return;
    }
    kbdiacrs latin1{};  // kernels without the Unicode table: its Latin-1 form
    if (ioctl(fd, KDGKBDIACR, &latin1) != 0) return;
    for (unsigned i = 0; i < latin1.kb_cnt && i < std::size(keymap.accents); ++i) {
        const kbdiacr& entry = latin1.kbdiacr[i];
        keymap.accents[keymap.accent_count++] = {entry.diacr, entry.base, entry.result};
    }
}

void read_keymap(int fd, VtKeymap& keymap) {
    constexpr unsigned char shift = 1 << KG_SHIFT;
    constexpr unsigned char altgr = 1 << KG_ALTGR;
    read_table(fd, 0, keymap.plain);
    read_table(fd, shift, keymap.shifted);
    read_table(fd, altgr, keymap.altgr);
    read_table(fd, shift | altgr, keymap.shifted_altgr);
    const std::uint16_t caps_key = keymap.plain[keycode::caps_lock];
    const int locked = caps_key & 0xFF;
    keymap.caps_modifier = -1;
    if (type_of(caps_key) == KT_LOCK && locked < KG_CAPSSHIFT) {
        keymap.caps_modifier = locked;
        const auto caps = static_cast<unsigned char>(1 << locked);
        read_table(fd, caps, keymap.caps);
        read_table(fd, caps ^ shift, keymap.caps_shifted);
    }
    read_accents(fd, keymap);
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

bool set_mode_and_flags(int fd, const VtKeyboardSaved& saved) {
    return ioctl(fd, KDSKBMODE, saved.mode) == 0 && ioctl(fd, KDSKBLED, saved.flags) == 0;
}

void write_all_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// In a child: a session of its own, the console (which the hangup left without one) as its
// terminal, the keyboard given back, then the console let go, so that its end does not
// hang the console up again.
void give_back_as_session(const VtKeyboardSaved& saved) {
    const pid_t child = _Fork();
    if (child == 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);  // the letting go signals the child itself
        const int fd = setsid() < 0 ? -1 : open(saved.name, O_RDWR | O_NOCTTY);
        const bool given_back =
            fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0 && set_mode_and_flags(fd, saved);
        if (fd >= 0) ioctl(fd, TIOCNOTTY);
        _exit(given_back ? 0 : 1);
    }
    while (child > 0 && waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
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
    saved = {fd, mode, flags, leds, {}};
    if (ttyname_r(fd, saved.name, sizeof saved.name) != 0) saved.name[0] = '\0';
    locks = flags & 0x07;
    return true;
}

void vt_give_back_keyboard(const VtKeyboardSaved& saved) {
    if (saved.fd < 0) return;
    keep_errno_ioctl(saved.fd, KDSKBMODE, static_cast<unsigned long>(saved.mode));
    keep_errno_ioctl(saved.fd, KDSKBLED, saved.flags);
}

bool vt_keyboard_still_taken(const VtKeyboardSaved& saved) {
    int mode = K_MEDIUMRAW;
    return saved.fd < 0 || ioctl(saved.fd, KDGKBMODE, &mode) != 0 || mode == K_MEDIUMRAW;
}

bool vt_console_hung_up(const VtKeyboardSaved& saved) {
    if (saved.fd < 0) return false;
    const int saved_errno = errno;
    int mode = 0;
    const bool hung_up = ioctl(saved.fd, KDGKBMODE, &mode) != 0 && errno == EIO;
    errno = saved_errno;
    return hung_up;
}

void vt_give_back_after_hangup(const VtKeyboardSaved& saved, std::string_view restore) {
    if (saved.fd < 0 || saved.name[0] == '\0') return;
    const int saved_errno = errno;
    // Not blocking: a console whose output is stopped takes what it can of the bytes.
    const int fd = open(saved.name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        write_all_bytes(fd, restore);
        if (!set_mode_and_flags(fd, saved) && errno == EPERM) give_back_as_session(saved);
        close(fd);
    }
    errno = saved_errno;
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
