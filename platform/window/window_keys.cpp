#include "platform/window/window_keys.h"

#include <SDL2/SDL_keyboard.h>
#include <linux/input-event-codes.h>

#include "platform/pc/key_codes.h"

namespace zorble {
namespace {

struct ScancodeRow {
    SDL_Scancode scancode;
    int code;
};

// SDL's scancodes of the PC keyboard's keys, back to the Linux key codes they were made from
// (X11 on an evdev server gives SDL the key code + 8; Wayland and the bare console the code).
// clang-format off
constexpr ScancodeRow scancode_rows[] = {
    {SDL_SCANCODE_ESCAPE, KEY_ESC},
    {SDL_SCANCODE_1, KEY_1}, {SDL_SCANCODE_2, KEY_2}, {SDL_SCANCODE_3, KEY_3},
    {SDL_SCANCODE_4, KEY_4}, {SDL_SCANCODE_5, KEY_5}, {SDL_SCANCODE_6, KEY_6},
    {SDL_SCANCODE_7, KEY_7}, {SDL_SCANCODE_8, KEY_8}, {SDL_SCANCODE_9, KEY_9},
    {SDL_SCANCODE_0, KEY_0}, {SDL_SCANCODE_MINUS, KEY_MINUS}, {SDL_SCANCODE_EQUALS, KEY_EQUAL},
    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE}, {SDL_SCANCODE_TAB, KEY_TAB},
    {SDL_SCANCODE_Q, KEY_Q}, {SDL_SCANCODE_W, KEY_W}, {SDL_SCANCODE_E, KEY_E},
    {SDL_SCANCODE_R, KEY_R}, {SDL_SCANCODE_T, KEY_T}, {SDL_SCANCODE_Y, KEY_Y},
    {SDL_SCANCODE_U, KEY_U}, {SDL_SCANCODE_I, KEY_I}, {SDL_SCANCODE_O, KEY_O},
    {SDL_SCANCODE_P, KEY_P}, {SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACE},
    {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACE}, {SDL_SCANCODE_RETURN, KEY_ENTER},
    {SDL_SCANCODE_LCTRL, KEY_LEFTCTRL},
    {SDL_SCANCODE_A, KEY_A}, {SDL_SCANCODE_S, KEY_S}, {SDL_SCANCODE_D, KEY_D},
    {SDL_SCANCODE_F, KEY_F}, {SDL_SCANCODE_G, KEY_G}, {SDL_SCANCODE_H, KEY_H},
    {SDL_SCANCODE_J, KEY_J}, {SDL_SCANCODE_K, KEY_K}, {SDL_SCANCODE_L, KEY_L},
    {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON}, {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, KEY_GRAVE}, {SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT},
    {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH}, {SDL_SCANCODE_NONUSHASH, KEY_BACKSLASH},
    {SDL_SCANCODE_Z, KEY_Z}, {SDL_SCANCODE_X, KEY_X}, {SDL_SCANCODE_C, KEY_C},
    {SDL_SCANCODE_V, KEY_V}, {SDL_SCANCODE_B, KEY_B}, {SDL_SCANCODE_N, KEY_N},
    {SDL_SCANCODE_M, KEY_M}, {SDL_SCANCODE_COMMA, KEY_COMMA}, {SDL_SCANCODE_PERIOD, KEY_DOT},
    {SDL_SCANCODE_SLASH, KEY_SLASH}, {SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, KEY_KPASTERISK}, {SDL_SCANCODE_LALT, KEY_LEFTALT},
    {SDL_SCANCODE_SPACE, KEY_SPACE}, {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK},
    {SDL_SCANCODE_F1, KEY_F1}, {SDL_SCANCODE_F2, KEY_F2}, {SDL_SCANCODE_F3, KEY_F3},
    {SDL_SCANCODE_F4, KEY_F4}, {SDL_SCANCODE_F5, KEY_F5}, {SDL_SCANCODE_F6, KEY_F6},
    {SDL_SCANCODE_F7, KEY_F7}, {SDL_SCANCODE_F8, KEY_F8}, {SDL_SCANCODE_F9, KEY_F9},
    {SDL_SCANCODE_F10, KEY_F10}, {SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLLLOCK},
    {SDL_SCANCODE_KP_7, KEY_KP7}, {SDL_SCANCODE_KP_8, KEY_KP8}, {SDL_SCANCODE_KP_9, KEY_KP9},
    {SDL_SCANCODE_KP_MINUS, KEY_KPMINUS},
    {SDL_SCANCODE_KP_4, KEY_KP4}, {SDL_SCANCODE_KP_5, KEY_KP5}, {SDL_SCANCODE_KP_6, KEY_KP6},
    {SDL_SCANCODE_KP_PLUS, KEY_KPPLUS},
    {SDL_SCANCODE_KP_1, KEY_KP1}, {SDL_SCANCODE_KP_2, KEY_KP2}, {SDL_SCANCODE_KP_3, KEY_KP3},
    {SDL_SCANCODE_KP_0, KEY_KP0}, {SDL_SCANCODE_KP_PERIOD, KEY_KPDOT},
    {SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND}, {SDL_SCANCODE_F11, KEY_F11},
    {SDL_SCANCODE_F12, KEY_F12}, {SDL_SCANCODE_KP_ENTER, KEY_KPENTER},
    {SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL}, {SDL_SCANCODE_KP_DIVIDE, KEY_KPSLASH},
    {SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ}, {SDL_SCANCODE_SYSREQ, KEY_SYSRQ},
    {SDL_SCANCODE_RALT, KEY_RIGHTALT}, {SDL_SCANCODE_HOME, KEY_HOME}, {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_PAGEUP, KEY_PAGEUP}, {SDL_SCANCODE_LEFT, KEY_LEFT},
    {SDL_SCANCODE_RIGHT, KEY_RIGHT}, {SDL_SCANCODE_END, KEY_END}, {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN}, {SDL_SCANCODE_INSERT, KEY_INSERT},
    {SDL_SCANCODE_DELETE, KEY_DELETE}, {SDL_SCANCODE_PAUSE, KEY_PAUSE},
    {SDL_SCANCODE_LGUI, KEY_LEFTMETA}, {SDL_SCANCODE_RGUI, KEY_RIGHTMETA},
    {SDL_SCANCODE_APPLICATION, KEY_COMPOSE},
};
// clang-format on

// The lock states as SDL's modifier state has them, in the BIOS keyboard's flags.
std::uint8_t locks_of(Uint16 mod) {
    std::uint8_t locks = 0;
    if (mod & KMOD_SCROLL) locks |= lock::scroll;
    if (mod & KMOD_NUM) locks |= lock::num;
    if (mod & KMOD_CAPS) locks |= lock::caps;
    return locks;
}

// The layout, as the BIOS keyboard asks it about a character key: the desktop types the
// characters (its text event follows the key); for Ctrl, the key's own character by the
// desktop's layout, or the US key's where the layout's is no character.
LayoutAnswer desktop_character(void* context, const BiosKeyboard&, int code,
                               LayoutQuestion question) {
    if (question == LayoutQuestion::typed) return {.caller_types = true};
    const SDL_Keycode symbol = *static_cast<const SDL_Keycode*>(context);
    if (symbol > 0 && (symbol & SDLK_SCANCODE_MASK) == 0) return {.character = char32_t(symbol)};
    return {.character = us_character(code)};
}

// The right Alt key is AltGr where the desktop composes a character of its own with it.
KeyLayout layout_for(WindowKeys& keys, bool right_alt_is_altgr) {
    return {&keys.text_symbol, desktop_character, right_alt_is_altgr};
}

// Whether text typed with the right Alt key is only the key's own character (with Shift or
// Caps Lock): the right Alt key was Alt then, not AltGr.
bool plain_character_of_key(char32_t typed, SDL_Keycode symbol) {
    if (symbol <= 0 || (symbol & SDLK_SCANCODE_MASK) != 0) return false;
    const auto own = static_cast<char32_t>(symbol);
    if (typed == own) return true;
    if (own >= 0x80) return false;
    const std::optional<PcKey> shifted = pc_key_for(own, modifier::shift);
    return shifted && typed == shifted->character;
}

// The key whose text did not come, or came as its own character, with the right Alt key held:
// Alt with the key, as the BIOS makes it.
void alt_with_key(WindowKeys& keys, std::deque<PcKey>& out) {
    const int code = keys.text_code;
    keys.alt_unless_text = false;
    keys.drop_text = true;  // the desktop's text, if it still comes, is the key's own
    std::deque<PcKey> made;
    bios_key_code(keys.bios, layout_for(keys, false), code, false, made);
    if (keys.repeat_code == code) keys.repeat_text = made;
    out.insert(out.end(), made.begin(), made.end());
}

void settle_text_key(WindowKeys& keys, std::deque<PcKey>& out) {
    if (keys.alt_unless_text) alt_with_key(keys, out);
    keys.text_code = 0;
    keys.drop_text = false;
}

bool alt_held_for_window(const BiosKeyboard& bios) {
    return bios_alt_held(bios) && !bios_ctrl_held(bios);
}

void key_down(WindowKeys& keys, const SDL_KeyboardEvent& key, int code, std::deque<PcKey>& out) {
    if (key.repeat != 0) {  // the desktop's repeat: the window repeats at the PC's rate
        keys.drop_text = true;
        return;
    }
    if ((code == KEY_ENTER || code == KEY_KPENTER) && alt_held_for_window(keys.bios)) {
        keys.toggle_fullscreen = true;
        keys.drop_text = true;
        keys.repeat_code = 0;
        return;
    }
    keys.text_symbol = key.keysym.sym;
    std::deque<PcKey> made;
    const KeyCodeOutcome outcome =
        bios_key_code(keys.bios, layout_for(keys, true), code, false, made);
    out.insert(out.end(), made.begin(), made.end());
    keys.repeat_code = code == KEY_PAUSE ? 0 : code;  // Pause and Ctrl+Break never repeat
    keys.repeat_text.clear();
    keys.repeat_at = key.timestamp + typematic_delay_ms;
    if (outcome.caller_types) {
        keys.text_code = code;
        keys.alt_unless_text = keys.bios.right_alt;
    } else {
        keys.drop_text = true;
    }
}

bool take_key(WindowKeys& keys, const SDL_KeyboardEvent& key, std::deque<PcKey>& out) {
    settle_text_key(keys, out);
    const int code = linux_key_code(key.keysym.scancode);
    keys.bios.locks = locks_of(key.keysym.mod);
    if (code == 0) return true;
    if (key.type == SDL_KEYDOWN) {
        key_down(keys, key, code, out);
    } else {
        bios_key_code(keys.bios, layout_for(keys, true), code, true, out);
        if (keys.repeat_code == code) keys.repeat_code = 0;
    }
    keys.bios.locks = locks_of(key.keysym.mod);
    return true;
}

// Decodes one character of UTF-8 at `at`, moving past it; U+FFFD for a malformed sequence.
char32_t next_utf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0 || lead > 0xF4) return 0xFFFD;
    char32_t c = lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return c;
}

void take_text(WindowKeys& keys, std::string_view text, std::deque<PcKey>& out) {
    if (keys.drop_text || text.empty()) return;
    if (keys.alt_unless_text) {
        std::size_t at = 0;
        const char32_t first = next_utf8(text, at);
        if (at == text.size() && plain_character_of_key(first, keys.text_symbol))
            return alt_with_key(keys, out);
        keys.alt_unless_text = false;
    }
    std::deque<PcKey> typed;
    for (std::size_t at = 0; at < text.size();)
        bios_type_character(next_utf8(text, at), typed);
    if (keys.text_code != 0 && keys.repeat_code == keys.text_code)
        keys.repeat_text.insert(keys.repeat_text.end(), typed.begin(), typed.end());
    out.insert(out.end(), typed.begin(), typed.end());
}

void let_go_of_everything(WindowKeys& keys) {
    bios_release_modifiers(keys.bios);
    keys.text_code = 0;
    keys.alt_unless_text = false;
    keys.drop_text = false;
    keys.repeat_code = 0;
}

}  // namespace

int linux_key_code(SDL_Scancode scancode) {
    for (const ScancodeRow& row : scancode_rows) {
        if (row.scancode == scancode) return row.code;
    }
    return 0;
}

void window_keys_start(WindowKeys& keys) {
    keys = WindowKeys{};
    bios_keyboard_start(keys.bios, locks_of(static_cast<Uint16>(SDL_GetModState())));
}

bool window_keys_take(WindowKeys& keys, const SDL_Event& event, std::deque<PcKey>& out) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return take_key(keys, event.key, out);
        case SDL_TEXTINPUT:
            take_text(keys, event.text.text, out);
            return true;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) let_go_of_everything(keys);
            return false;
        default:
            return false;
    }
}

int window_keys_next_deadline_ms(const WindowKeys& keys, std::uint32_t now) {
    if (keys.alt_unless_text) return 0;
    if (keys.repeat_code == 0) return -1;
    const auto left = static_cast<std::int32_t>(keys.repeat_at - now);
    return left > 0 ? left : 0;
}

void window_keys_tick(WindowKeys& keys, std::uint32_t now, std::deque<PcKey>& out) {
    if (keys.alt_unless_text) alt_with_key(keys, out);
    if (keys.repeat_code == 0 || static_cast<std::int32_t>(now - keys.repeat_at) < 0) return;
    const KeyCodeOutcome outcome =
        bios_key_code(keys.bios, layout_for(keys, true), keys.repeat_code, false, out);
    if (outcome.caller_types)
        out.insert(out.end(), keys.repeat_text.begin(), keys.repeat_text.end());
    // One repeat for each tick: a late tick does not make a burst of keys.
    keys.repeat_at += typematic_period_ms;
    if (static_cast<std::int32_t>(now - keys.repeat_at) >= 0)
        keys.repeat_at = now + typematic_period_ms;
}

void window_keys_type_text(std::string_view utf8, std::deque<PcKey>& out) {
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t c = next_utf8(utf8, at);
        if (c == '\r' && at < utf8.size() && utf8[at] == '\n') ++at;
        if (c == '\n') c = '\r';
        if ((c < 0x20 && c != '\r' && c != '\t') || c == 0x7F) continue;
        bios_type_character(c, out);
    }
}

}  // namespace zorble
