// The BIOS keyboard state with a layout that leaves the characters to its caller, as a
// window does whose desktop composes them: the key codes still give the extended keys,
// Ctrl and Alt with a key, Alt with the keypad digits and Ctrl+Break.
#include "platform/pc/bios_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/key_codes.h"

namespace zorble {
namespace {

// The desktop's layout: every character key's character comes later from the caller; for
// Ctrl it is the key's unshifted letter, here the US one.
LayoutAnswer desktop_character(void*, const BiosKeyboard&, int code, LayoutQuestion question) {
    if (question == LayoutQuestion::ctrl) return {0, us_character(code)};
    return {.caller_types = true};
}

constexpr KeyLayout desktop_layout{nullptr, desktop_character, true};

struct Typed {
    std::vector<PcKey> keys;
    bool caller_types = false;  // some key's character was left to the caller
};

Typed press(std::initializer_list<int> codes) {
    BiosKeyboard keyboard;
    bios_keyboard_start(keyboard, 0);
    std::deque<PcKey> keys;
    Typed typed;
    for (int code : codes) {
        const bool released = (code & key_released) != 0 && code < 0x100;
        const int key = released ? code & ~key_released : code;
        typed.caller_types |=
            bios_key_code(keyboard, desktop_layout, key, released, keys).caller_types;
    }
    typed.keys.assign(keys.begin(), keys.end());
    return typed;
}

constexpr int q = 16, lctrl = keycode::left_ctrl, lalt = keycode::left_alt,
              altgr = keycode::right_alt, up = key_released;

TEST(BiosKeyboard, TheCallerTypesTheCharactersAndTheKeyCodesGiveTheRest) {
    struct Case {
        const char* what;
        std::initializer_list<int> codes;
        std::vector<PcKey> keys;
        bool caller_types;
    };
    const Case cases[] = {
        {"a character key waits for the caller", {q}, {}, true},
        {"AltGr with a key too", {altgr, q}, {}, true},
        {"Ctrl with the layout's letter", {lctrl, q}, {{17, 0}}, false},
        {"Alt with the key's scan code", {lalt, q}, {{0, scan::alt_q}}, false},
        {"an extended key", {keycode::up}, {{0, scan::up}}, false},
        {"Alt with keypad digits", {lalt, 79, 71, 77, lalt | up}, {{176, 0}}, false},
        {"Ctrl+Pause", {lctrl, keycode::pause}, {ctrl_break_key}, false},
        {"Ctrl+Break's own key code", {lctrl, keycode::brk}, {ctrl_break_key}, false},
    };
    for (const Case& c : cases) {
        const Typed typed = press(c.codes);
        EXPECT_EQ(typed.keys, c.keys) << c.what;
        EXPECT_EQ(typed.caller_types, c.caller_types) << c.what;
    }
}

TEST(BiosKeyboard, ACharacterTypedByTheCallerIsItsPcCode) {
    std::deque<PcKey> keys;
    for (char32_t c : {U'a', U'é', U'¤'})
        bios_type_character(c, keys);
    EXPECT_EQ(std::vector<PcKey>(keys.begin(), keys.end()),
              (std::vector<PcKey>{{'a', 0}, {0x82, 0}, refused_key}));
}

TEST(BiosKeyboard, AKeyCodeStreamGivesCodesAbove127InThreeBytes) {
    BiosKeyboard keyboard;
    bios_keyboard_start(keyboard, 0);
    std::deque<PcKey> keys;
    const std::string bytes{static_cast<char>(lctrl), 0,
                            static_cast<char>(0x80 | (keycode::brk >> 7)),
                            static_cast<char>(0x80 | (keycode::brk & 0x7F))};
    bios_key_codes(keyboard, desktop_layout, bytes, keys);
    EXPECT_EQ(std::vector<PcKey>(keys.begin(), keys.end()), std::vector<PcKey>{ctrl_break_key});
}

}  // namespace
}  // namespace zorble
