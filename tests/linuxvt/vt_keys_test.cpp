// The key-code decoder of the Linux console against a keymap made here: key codes pressed
// and let go, PC keys out, as the BIOS gave them.
#include <gtest/gtest.h>
#include <linux/keyboard.h>

#include <string>
#include <vector>

#include "platform/vt/linux_vt.h"

namespace zorble {
namespace {

// The Unicode form of a keymap entry, as KDGKBENT gives it in Unicode mode.
std::uint16_t unicode(char32_t c) {
    return static_cast<std::uint16_t>(0xF000 ^ c);
}

// The US layout for the keys the cases use, with one French key: key code 16 (where the
// US layout has q) gives a, and key code 3 gives é unshifted; letters are KT_LETTER.
VtKeymap test_keymap(bool altgr_right = false) {
    VtKeymap map;
    auto letter = [&](int code, char lower) {
        map.plain[code] = K(KT_LETTER, lower);
        map.shifted[code] = K(KT_LETTER, lower - 'a' + 'A');
    };
    for (int code = 0; code < vt_keys; ++code) {
        map.plain[code] = map.shifted[code] = map.altgr[code] = map.shifted_altgr[code] =
            K(KT_SPEC, 0);
    }
    letter(16, 'a');  // the French layout's a, on the US q key
    letter(30, 'q');  // and its q on the US a key
    letter(48, 'b');
    map.plain[2] = unicode('1');
    map.shifted[2] = unicode('!');
    map.plain[3] = unicode(U'é');
    map.shifted[3] = unicode('2');
    map.altgr[3] = unicode('~');
    map.plain[26] = K(KT_DEAD, 2);  // a dead circumflex
    map.plain[57] = K(KT_LATIN, ' ');
    map.shifted[57] = K(KT_LATIN, ' ');
    map.plain[keycode::right_alt] = altgr_right ? K(KT_SHIFT, KG_ALTGR) : K(KT_SHIFT, KG_ALT);
    return map;
}

constexpr int release = 0x80;

std::string codes(std::initializer_list<int> list) {
    std::string bytes;
    for (int code : list)
        bytes += static_cast<char>(code);
    return bytes;
}

std::vector<PcKey> decode(const std::string& bytes, std::uint8_t locks = 0,
                          bool altgr_right = false, VtRequests* requests_out = nullptr) {
    VtDecoder decoder;
    vt_decoder_start(decoder, test_keymap(altgr_right), locks);
    std::deque<PcKey> keys;
    VtRequests requests;
    vt_decode(decoder, bytes, keys, requests);
    if (requests_out != nullptr) *requests_out = requests;
    return {keys.begin(), keys.end()};
}

PcKey character(std::uint8_t c) {
    return {c, 0};
}
PcKey extended(std::uint8_t code) {
    return {0, code};
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<PcKey> keys;
    std::uint8_t locks = 0;
};

constexpr int lshift = keycode::left_shift, lctrl = keycode::left_ctrl, lalt = keycode::left_alt;

TEST(VtKeys, EveryKeyGroupGivesTheBiosWord) {
    const Case cases[] = {
        {"the layout's letters", codes({16, 16 | release, 30}), {character('a'), character('q')}},
        {"Shift from the keymap",
         codes({lshift, 16, lshift | release, 2}),
         {character('A'), character('1')}},
        {"a Unicode entry by its PC code", codes({3}), {character(0x82)}},  // é
        {"Caps Lock shifts letters only",
         codes({16, 2}),
         {character('A'), character('1')},
         lock::caps},
        {"Shift with Caps Lock", codes({lshift, 16}), {character('a')}, lock::caps},
        {"Ctrl with the layout's letter", codes({lctrl, 16}), {character(1)}},
        {"Alt with the key's own scan code", codes({lalt, 16}), {extended(scan::alt_q)}},
        {"Alt with the digit row", codes({lalt, 2}), {extended(scan::alt_1)}},
        {"Backspace, Ctrl+Backspace", codes({14, lctrl, 14}), {character(8), character(127)}},
        {"Tab, Shift+Tab", codes({15, lshift, 15}), {character(9), extended(scan::shift_tab)}},
        {"Enter and the keypad's Enter", codes({28, 96}), {character(13), character(13)}},
        {"Esc", codes({1}), {character(27)}},
        {"Ctrl with the arrows and End",
         codes({lctrl, keycode::left, keycode::right, keycode::end}),
         {extended(scan::ctrl_left), extended(scan::ctrl_right), extended(scan::ctrl_end)}},
        {"Ctrl+Home, Ctrl+PgUp, Ctrl+PgDn",
         codes({lctrl, keycode::home, keycode::page_up, keycode::page_down}),
         {extended(scan::ctrl_home), extended(scan::ctrl_page_up), extended(scan::ctrl_page_down)}},
        {"the editing keys",
         codes({keycode::insert, keycode::del, keycode::home, keycode::end}),
         {extended(scan::insert), extended(scan::del), extended(scan::home), extended(scan::end)}},
        {"Pause gives nothing", codes({keycode::pause, keycode::pause | release}), {}},
        {"Ctrl+Pause is Ctrl+Break", codes({lctrl, keycode::pause}), {ctrl_break_key}},
        {"F1, Shift+F1, F12",
         codes({keycode::f1, lshift, keycode::f1, lshift | release, 88}),
         {extended(scan::f1), extended(scan::shift_f1), extended(scan::f12)}},
        {"the keypad without Num Lock",
         codes({71, 75, 76, 82, 83}),
         {extended(scan::home), extended(scan::left), extended(scan::centre),
          extended(scan::insert), extended(scan::del)}},
        {"the keypad with Num Lock",
         codes({71, 75, 82, 83}),
         {character('7'), character('4'), character('0'), character('.')},
         lock::num},
        {"Shift undoes Num Lock", codes({lshift, 75}), {extended(scan::left)}, lock::num},
        {"the keypad's operators",
         codes({55, 74, 78, 98}),
         {character('*'), character('-'), character('+'), character('/')}},
        {"Alt with keypad digits: the PC code",
         codes({lalt, 79, 71, 77, lalt | release}),
         {character(176)}},
        {"Alt+233", codes({lalt, 80, 81, 81, lalt | release}), {character(233)}},
        {"Alt+keypad counts modulo 256",
         codes({lalt, 80, 77, 77, lalt | release}),
         {character(10)}},
        {"Alt+0 gives nothing", codes({lalt, 82, lalt | release}), {}},
        {"a hole in the keymap is the US key", codes({48, 17}), {character('b'), character('w')}},
        {"a dead key gives nothing", codes({26, 48}), {character('b')}},
        {"a release gives nothing", codes({16 | release, lshift | release}), {}},
        {"a repeated press repeats",
         codes({16, 16, 16}),
         {character('a'), character('a'), character('a')}},
    };
    for (const Case& c : cases) {
        std::vector<PcKey> keys = decode(c.bytes, c.locks);
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST(VtKeys, LockKeysToggleOncePerPressAndAskForTheLeds) {
    VtDecoder decoder;
    vt_decoder_start(decoder, test_keymap(), 0);
    std::deque<PcKey> keys;
    VtRequests requests;
    // A held Caps Lock repeats its press: one toggle.
    vt_decode(decoder,
              codes({keycode::caps_lock, keycode::caps_lock, keycode::caps_lock | release}), keys,
              requests);
    EXPECT_TRUE(requests.locks_changed);
    EXPECT_EQ(decoder.bios.locks, lock::caps);
    requests = {};
    vt_decode(
        decoder,
        codes({keycode::num_lock, keycode::num_lock | release, keycode::scroll_lock,
               keycode::scroll_lock | release, keycode::caps_lock, keycode::caps_lock | release}),
        keys, requests);
    EXPECT_EQ(decoder.bios.locks, lock::num | lock::scroll);
    EXPECT_TRUE(keys.empty());
}

TEST(VtKeys, AltWithAFunctionKeySwitchesConsolesAndGivesNoKey) {
    VtRequests requests;
    EXPECT_TRUE(decode(codes({lalt, keycode::f1 + 1}), 0, false, &requests).empty());
    EXPECT_EQ(requests.switch_to, 2);
    EXPECT_TRUE(decode(codes({lctrl, lalt, keycode::f12}), 0, false, &requests).empty());
    EXPECT_EQ(requests.switch_to, 12);
    // After the switch no modifier counts as held: the let-go went to the other console.
    EXPECT_EQ(decode(codes({lalt, keycode::f1, 16})), std::vector<PcKey>{character('a')});
}

TEST(VtKeys, AltGrGivesTheLayoutsThirdCharacterAndIsAltElsewhere) {
    constexpr int altgr = keycode::right_alt;
    EXPECT_EQ(decode(codes({altgr, 3}), 0, true), std::vector<PcKey>{character('~')});
    EXPECT_EQ(decode(codes({altgr, 16}), 0, true), std::vector<PcKey>{extended(scan::alt_q)});
    // Where the keymap makes the right Alt key Alt, it is Alt.
    EXPECT_EQ(decode(codes({altgr, 3}), 0, false), std::vector<PcKey>{extended(scan::alt_1 + 1)});
}

TEST(VtKeys, KeyCodesAbove127ComeInThreeBytesAndOnlyBreakIsKnown) {
    // KEY_BREAK (411) with Ctrl, as some keyboards send Ctrl+Pause.
    const std::string brk =
        codes({lctrl, 0, 0x80 | (keycode::brk >> 7), 0x80 | (keycode::brk & 0x7F)});
    EXPECT_EQ(decode(brk), std::vector<PcKey>{ctrl_break_key});
    // A key code with no PC key, pressed and let go, then a letter.
    EXPECT_EQ(decode(codes({0, 0x81, 0x80 | 0x10, 0x80, 0x81, 0x80 | 0x10, 16})),
              std::vector<PcKey>{character('a')});
}

}  // namespace
}  // namespace zorble
