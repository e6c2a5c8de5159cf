/*
 * Turns a key and its held modifiers into the PC's key, and a scan code back into a key name. A
 * named key picks a column of its row in named_rows; a character is worked out by alt_word,
 * ctrl_word or typed_word. Both ways yield a Word, which key_of makes into a PcKey or nothing. The
 * naming functions search the same tables in reverse, so an edit to a row changes both the key
 * delivered and the name reported.
 */
#include "platform/pc/pc_key.h"

#include <array>
#include <cctype>

namespace zorble {
namespace {

// A key word as the BIOS gives it: scan code and character. A word with a character gives
// that character; otherwise the scan code.
struct Word {
    std::uint8_t scan = 0;
    std::uint8_t character = 0;
    // Needed because a word with scan 0 and character 0 is a real key, Ctrl+Break.
    bool none = false;  // the PC keyboard gives nothing
};

constexpr Word no_key{.none = true};

struct NamedRow {
    Key key;
    std::string_view name;
    Word plain, shifted, with_ctrl, with_alt;
};

using namespace scan;

// clang-format off
constexpr NamedRow named_rows[] = {
    {Key::up, "Up", {up}, {up}, {ctrl_up}, {alt_up}},
    {Key::down, "Down", {down}, {down}, {ctrl_down}, {alt_down}},
    {Key::left, "Left", {left}, {left}, {ctrl_left}, {alt_left}},
    {Key::right, "Right", {right}, {right}, {ctrl_right}, {alt_right}},
    {Key::home, "Home", {home}, {home}, {ctrl_home}, {alt_home}},
    {Key::end, "End", {end}, {end}, {ctrl_end}, {alt_end}},
    {Key::page_up, "PgUp", {page_up}, {page_up}, {ctrl_page_up}, {alt_page_up}},
    {Key::page_down, "PgDn", {page_down}, {page_down}, {ctrl_page_down}, {alt_page_down}},
    {Key::insert, "Ins", {insert}, {insert}, {ctrl_insert}, {alt_insert}},
    {Key::del, "Del", {del}, {del}, {ctrl_del}, {alt_del}},
    {Key::centre, "Centre", {centre}, {centre}, {ctrl_centre}, no_key},
    {Key::f1, "F1", {f1}, {shift_f1}, {ctrl_f1}, {alt_f1}},
    {Key::f2, "F2", {f2}, {shift_f2}, {ctrl_f2}, {alt_f2}},
    {Key::f3, "F3", {f3}, {shift_f3}, {ctrl_f3}, {alt_f3}},
    {Key::f4, "F4", {f4}, {shift_f4}, {ctrl_f4}, {alt_f4}},
    {Key::f5, "F5", {f5}, {shift_f5}, {ctrl_f5}, {alt_f5}},
    {Key::f6, "F6", {f6}, {shift_f6}, {ctrl_f6}, {alt_f6}},
    {Key::f7, "F7", {f7}, {shift_f7}, {ctrl_f7}, {alt_f7}},
    {Key::f8, "F8", {f8}, {shift_f8}, {ctrl_f8}, {alt_f8}},
    {Key::f9, "F9", {f9}, {shift_f9}, {ctrl_f9}, {alt_f9}},
    {Key::f10, "F10", {f10}, {shift_f10}, {ctrl_f10}, {alt_f10}},
    {Key::f11, "F11", {f11}, {shift_f11}, {ctrl_f11}, {alt_f11}},
    {Key::f12, "F12", {f12}, {shift_f12}, {ctrl_f12}, {alt_f12}},
    {Key::tab, "Tab", {tab, ctrl('I')}, {shift_tab}, {ctrl_tab}, {alt_tab}},
    {Key::enter, "Enter", {enter, ctrl('M')}, {enter, ctrl('M')}, {enter, ctrl('J')}, {enter}},
    {Key::backspace, "Backspace", {backspace, ctrl('H')}, {backspace, ctrl('H')}, {backspace, 127},
     {backspace}},
    {Key::escape, "Esc", {escape, ctrl('[')}, {escape, ctrl('[')}, {escape, ctrl('[')}, {escape}},
    {Key::pause, "Pause", no_key, no_key, {ctrl_break}, no_key},  // Ctrl+Pause is Ctrl+Break
    {Key::print_screen, "PrtSc", no_key, no_key, {ctrl_print_screen}, no_key},
};
// clang-format on

constexpr std::size_t npos = std::string_view::npos;

// Where an ASCII character stands in `keys`; npos for any other character.
std::size_t find_key(std::string_view keys, char32_t c) {
    // Without the range test the cast would fold other characters onto ASCII: U+0131 would be
    // found as '1'.
    return c < 0x80 ? keys.find(static_cast<char>(c)) : npos;
}

// The two strings run in parallel: a key and its shifted character share an index, as '1' and '!'
// do at 1. An insertion in one needs its partner in the other.
constexpr std::string_view unshifted_keys = "`1234567890-=[]\\;',./";
constexpr std::string_view shifted_keys = "~!@#$%^&*()_+{}|:\"<>?";

// The key a character is typed with on the US layout, as Alt and Ctrl see it.
char32_t unshifted(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    const std::size_t at = find_key(shifted_keys, c);
    return at == npos ? c : static_cast<unsigned char>(unshifted_keys[at]);
}

char32_t shifted(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    const std::size_t at = find_key(unshifted_keys, c);
    return at == npos ? c : static_cast<unsigned char>(shifted_keys[at]);
}

Word alt_word(char32_t c) {
    c = unshifted(c);
    if (c == ' ') return {space, ' '};
    // Tested before the cast to char, which would turn U+0171 into 'q'.
    if (c == 0 || c >= 0x80) return no_key;
    const std::uint8_t alt = alt_scan(static_cast<char>(c));
    // A 0 from alt_scan means the key is on no row; passed on as a scan code it would read as
    // Ctrl+Break.
    return alt == 0 ? no_key : Word{alt};
}

Word ctrl_word(char32_t c) {
    constexpr std::string_view keys_from_27 = "[\\]6-";  // Ctrl+[ is 27 ... Ctrl+- is 31
    // Shifted characters count as their key, so '^' becomes '6', found at index 3 below, and gives
    // 27 + 3 = 30.
    c = unshifted(c);
    if (c >= 'a' && c <= 'z') return {0, static_cast<std::uint8_t>(c - 'a' + 1)};
    if (c == ' ') return {space, ' '};
    if (c == '2') return {ctrl_2};
    const std::size_t at = find_key(keys_from_27, c);
    return at == npos ? no_key : Word{0, static_cast<std::uint8_t>(27 + at)};
}

Word typed_word(char32_t c) {
    if (c == 0) return {ctrl_2};  // NUL is what Ctrl+2 (Ctrl+@) sends
    if (c >= 0x80) return no_key;
    return {0, static_cast<std::uint8_t>(c)};
}

std::optional<PcKey> key_of(Word word) {
    if (word.none) return std::nullopt;
    // The character wins and the scan code is dropped: Enter's word gives character 13 with scan
    // 0, while Alt+Enter, having no character, gives scan 0x1C.
    if (word.character != 0) return PcKey{word.character, 0};
    return PcKey{0, word.scan};
}

// The extended key a word gives, if it gives one: a word with a character gives none.
bool gives_scan(Word word, std::uint8_t code) {
    // Without the test of none, code 0 would match the empty Alt+Centre word before reaching
    // Pause's Ctrl+Break.
    return !word.none && word.character == 0 && word.scan == code;
}

// The first match in row and column order names the code. Up has the same scan code plain and
// shifted, so it is "Up"; code 0x0F is "Shift+Tab", because plain Tab gives a character.
std::string named_scan_name(std::uint8_t code) {
    for (const NamedRow& row : named_rows) {
        const std::string name(row.name);
        if (gives_scan(row.plain, code)) return name;
        if (gives_scan(row.shifted, code)) return "Shift+" + name;
        if (gives_scan(row.with_ctrl, code)) return "Ctrl+" + name;
        if (gives_scan(row.with_alt, code)) return "Alt+" + name;
    }
    return "";
}

std::string alt_scan_name(std::uint8_t code) {
    for (const AltRow& row : alt_rows) {
        // The rows' ranges do not overlap, so at most one row holds the code: 0x12 lies in the row
        // from 0x10, at index 2, and gives "Alt+E".
        if (code < row.first_scan || code >= row.first_scan + row.keys.size()) continue;
        const auto key = static_cast<unsigned char>(row.keys[code - row.first_scan]);
        return "Alt+" + std::string(1, static_cast<char>(std::toupper(key)));
    }
    return "";
}

}  // namespace

std::optional<PcKey> pc_key_for(Key key, Modifiers mods) {
    for (const NamedRow& row : named_rows) {
        if (row.key != key) continue;
        // The order of these tests sets the precedence: Ctrl+Alt+Left gives the Alt word.
        if (mods & modifier::alt) return key_of(row.with_alt);
        if (mods & modifier::ctrl) return key_of(row.with_ctrl);
        return key_of(mods & modifier::shift ? row.shifted : row.plain);
    }
    // Reached for Key::character, which has no row; characters go through the other overload.
    return std::nullopt;
}

std::optional<PcKey> pc_key_for(char32_t character, Modifiers mods) {
    if (mods & modifier::alt) return key_of(alt_word(character));
    if (mods & modifier::ctrl) return key_of(ctrl_word(character));
    // Shift leaves an already shifted character as it is: 'a' and 'A' both give 'A'.
    return key_of(typed_word(mods & modifier::shift ? shifted(character) : character));
}

std::string scan_name(std::uint8_t code) {
    // Tested by itself because ctrl_word makes this key in code, so neither table holds it.
    if (code == ctrl_2) return "Ctrl+2";
    if (std::string name = named_scan_name(code); !name.empty()) return name;
    return alt_scan_name(code);
}

}  // namespace zorble
