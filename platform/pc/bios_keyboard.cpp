/*
 * Turns keyboard key codes into PC keys, appended to the caller's queue. bios_key_codes joins
 * bytes into codes, bios_key_code keeps the modifiers and locks up to date and drops other
 * releases, and pressed_key chooses the table or the layout that answers a press. BiosKeyboard
 * carries the held keys, the locks, the Alt number and a half-read code from one call to the next,
 * so the codes must come in the order they were made.
 */
#include "platform/pc/bios_keyboard.h"

#include <optional>

#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"

namespace zorble {
namespace {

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

// F2 to F9 are reckoned from f1, so their key codes must run on from it.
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

// Serves any table whose rows have a code member. The result points into the table itself, or is
// null when no row matches.
template <typename Row, std::size_t count>
const Row* find_code(const Row (&rows)[count], int code) {
    for (const Row& row : rows) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

Modifiers modifiers(const BiosKeyboard& k) {
    Modifiers mods = modifier::none;
    if (bios_shift_held(k)) mods |= modifier::shift;
    if (bios_ctrl_held(k)) mods |= modifier::ctrl;
    if (bios_alt_held(k)) mods |= modifier::alt;
    return mods;
}

bool altgr_held(const BiosKeyboard& k, const KeyLayout& layout) {
    // The right Alt still counts as Alt in bios_alt_held, so AltGr has to be tested before Alt.
    return k.right_alt && layout.right_alt_is_altgr;
}

LayoutAnswer ask(const KeyLayout& layout, const BiosKeyboard& k, int code,
                 LayoutQuestion question) {
    // A layout without a character function gives a default answer instead of a call through a
    // null pointer.
    if (layout.character == nullptr) return {};
    return layout.character(layout.context, k, code, question);
}

void type_answer(const LayoutAnswer& answer, std::deque<PcKey>& keys) {
    // The accent goes first, so an answer with both gives two keys in typing order.
    if (answer.accent != 0) bios_type_character(answer.accent, keys);
    if (answer.character != 0) bios_type_character(answer.character, keys);
}

// A character key: AltGr's character where the layout has one, else Alt with the key's
// own scan code, Ctrl with the layout's character, or the layout's character.
void character_key(const BiosKeyboard& k, const KeyLayout& layout, int code,
                   std::deque<PcKey>& keys, KeyCodeOutcome& outcome) {
    if (altgr_held(k, layout)) {
        const LayoutAnswer answer = ask(layout, k, code, LayoutQuestion::typed);
        outcome.caller_types = answer.caller_types;
        // No key is queued here: the outcome tells the caller that the typing is left to it.
        if (answer.caller_types) return;
        // Without an AltGr character the key falls through to the Alt branch below.
        if (answer.character != 0) return type_answer(answer, keys);
    }
    if (bios_alt_held(k)) {
        // Alt goes by the key's place on the US layout, so the layout's own character has no say
        // here.
        if (const auto key = pc_key_for(us_character(code), modifier::alt)) keys.push_back(*key);
        return;
    }
    if (bios_ctrl_held(k)) {
        const char32_t c = ask(layout, k, code, LayoutQuestion::ctrl).character;
        if (c == 0 || c >= 0x80) return;
        if (const auto key = pc_key_for(c, modifier::ctrl)) keys.push_back(*key);
        return;
    }
    const LayoutAnswer answer = ask(layout, k, code, LayoutQuestion::typed);
    outcome.caller_types = answer.caller_types;
    type_answer(answer, keys);
}

std::optional<PcKey> pad_key(BiosKeyboard& k, const PadKey& pad) {
    if (bios_alt_held(k) && pad.digit != '.') {
        // Builds the number digit by digit, with -1 meaning none yet: 6 then 5 gives 65, while 3,
        // 0, 0 gives 300 % 256 = 44.
        k.alt_number = ((k.alt_number < 0 ? 0 : k.alt_number) * 10 + (pad.digit - '0')) % 256;
        return std::nullopt;
    }
    // Shift reverses Num Lock: digits come with exactly one of the two, editing keys with both or
    // neither.
    const bool digits = ((k.locks & lock::num) != 0) != bios_shift_held(k);
    if (digits && !bios_ctrl_held(k) && !bios_alt_held(k))
        return pc_key_for(pad.digit, modifier::none);
    // Shift is taken out because it has already served to choose between digit and editing key.
    // With Num Lock on, Shift+7 is plain Home.
    return pc_key_for(pad.key, modifiers(k) & ~modifier::shift);
}

// Returns the flag itself, so that the caller can set it for a press and clear it for a release;
// null means the code is no modifier.
bool* modifier_flag(BiosKeyboard& k, int code) {
    switch (code) {
        case keycode::left_shift:
            return &k.left_shift;
        case keycode::right_shift:
            return &k.right_shift;
        case keycode::left_ctrl:
            return &k.left_ctrl;
        case keycode::right_ctrl:
            return &k.right_ctrl;
        case keycode::left_alt:
            return &k.left_alt;
        case keycode::right_alt:
            return &k.right_alt;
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

// Indexed by lock_index, as held_locks is, so the order here must match the numbers returned
// there.
constexpr std::uint8_t lock_flags[] = {lock::scroll, lock::num, lock::caps};

// Alt let go after digits on the keypad: the character of that number, as the BIOS gave it.
void end_alt_number(BiosKeyboard& k, std::deque<PcKey>& keys) {
    // Runs at the release of any modifier, so it waits until both Alt keys are up and does nothing
    // if no digit was typed.
    if (bios_alt_held(k) || k.alt_number < 0) return;
    // Zero gives no key, whether typed as 0 or reached by wrapping, as 2, 5, 6 does (256 % 256).
    if (k.alt_number != 0) keys.push_back({static_cast<std::uint8_t>(k.alt_number), 0});
    k.alt_number = -1;
}

constexpr int last_character_code = 127;  // the key codes a layout has characters for

void pressed_key(BiosKeyboard& k, const KeyLayout& layout, int code, std::deque<PcKey>& keys,
                 KeyCodeOutcome& outcome) {
    // Keypad keys are handled before the number is dropped below; otherwise each digit would wipe
    // out the ones before it.
    if (const PadKey* pad = find_code(pad_keys, code)) {
        if (const auto key = pad_key(k, *pad)) keys.push_back(*key);
        return;
    }
    k.alt_number = -1;  // any other key ends the number
    std::optional<PcKey> key;
    if (const NamedCode* named = find_code(named_codes, code)) {
        key = pc_key_for(named->key, modifiers(k));
    } else if (const NamedCode* f = find_code(function_keys, code)) {
        key = pc_key_for(f->key, modifiers(k));
    } else if (const PadOperator* op = find_code(pad_operators, code)) {
        // With a modifier held, these operators give no key at all.
        if (modifiers(k) == modifier::none) key = pc_key_for(op->character, modifier::none);
    } else if (us_character(code) != 0 || code == keycode::key_102nd) {
        // Queues its own keys and leaves key empty, so nothing is added twice at the end.
        character_key(k, layout, code, keys, outcome);
    }
    if (key) keys.push_back(*key);
}

}  // namespace

void bios_keyboard_start(BiosKeyboard& keyboard, std::uint8_t locks) {
    // Everything held or half-read is forgotten; only the lock bits given are kept.
    keyboard = BiosKeyboard{};
    keyboard.locks = locks & lock::all;
}

KeyCodeOutcome bios_key_code(BiosKeyboard& k, const KeyLayout& layout, int code, bool released,
                             std::deque<PcKey>& keys) {
    KeyCodeOutcome outcome;
    if (bool* held = modifier_flag(k, code)) {
        *held = !released;
        if (released) end_alt_number(k, keys);
        return outcome;
    }
    if (const int index = lock_index(code); index >= 0) {
        // A held lock key that repeats its press switches the lock only once, until its release
        // clears held_locks.
        if (!released && !k.held_locks[index]) {
            k.locks ^= lock_flags[index];
            outcome.locks_changed = true;
        }
        k.held_locks[index] = !released;
        return outcome;
    }
    if (released || code <= 0) return outcome;
    // Above 127 only the codes in named_codes go on, since the layout is not asked about the rest.
    if (code > last_character_code && find_code(named_codes, code) == nullptr) return outcome;
    pressed_key(k, layout, code, keys, outcome);
    return outcome;
}

KeyCodeOutcome bios_key_codes(BiosKeyboard& k, const KeyLayout& layout, std::string_view bytes,
                              std::deque<PcKey>& keys) {
    KeyCodeOutcome outcome;
    auto feed = [&](int code, bool released) {
        const KeyCodeOutcome one = bios_key_code(k, layout, code, released, keys);
        outcome.locks_changed |= one.locks_changed;
        outcome.caller_types |= one.caller_types;
    };
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // The count lives in the keyboard, so a code cut off at the end of one call is finished by
        // the next.
        if (k.wide_code_bytes > 0) {
            // Each byte adds seven bits, the high part first: after the marker, 2 and 44 give 2 *
            // 128 + 44 = 300.
            k.wide_code = (k.wide_code << 7) | (b & 0x7F);
            if (--k.wide_code_bytes == 0) feed(k.wide_code, k.wide_release);
            continue;
        }
        // The marker byte carries no code, only whether the key was released, which is kept until
        // both bytes are in.
        if ((b & ~key_released) == 0) {  // a key code above 127 follows in two bytes
            k.wide_code_bytes = 2;
            k.wide_code = 0;
            k.wide_release = (b & key_released) != 0;
            continue;
        }
        feed(b & ~key_released, (b & key_released) != 0);
    }
    return outcome;
}

void bios_type_character(char32_t c, std::deque<PcKey>& keys) {
    if (c < 0x80) {
        if (const auto key = pc_key_for(c, modifier::none)) keys.push_back(*key);
        return;
    }
    const int code = cp437_code_for(c);
    // A character whose code comes out below 32, negative included, queues refused_key, so the
    // press is not lost silently.
    keys.push_back(code < 32 ? refused_key : PcKey{static_cast<std::uint8_t>(code), 0});
}

void bios_release_modifiers(BiosKeyboard& k) {
    k.left_shift = k.right_shift = k.left_ctrl = k.right_ctrl = false;
    k.left_alt = k.right_alt = false;
    // The number is dropped without typing its character, unlike an ordinary release of Alt. The
    // locks stay as they are.
    k.alt_number = -1;
}

bool bios_shift_held(const BiosKeyboard& k) {
    return k.left_shift || k.right_shift;
}
bool bios_ctrl_held(const BiosKeyboard& k) {
    return k.left_ctrl || k.right_ctrl;
}
bool bios_alt_held(const BiosKeyboard& k) {
    return k.left_alt || k.right_alt;
}

char32_t us_character(int code) {
    constexpr int digit_row_first_code = 2;
    if (code == keycode::space) return ' ';
    for (const AltRow& row : alt_rows) {
        // The first row is the digit row, whose key codes start at 2 and not at its first_scan. In
        // the other rows first_scan is also the key code of the first key.
        const int first =
            row.first_scan == alt_rows[0].first_scan ? digit_row_first_code : row.first_scan;
        if (code >= first && code < first + static_cast<int>(row.keys.size()))
            return static_cast<unsigned char>(row.keys[static_cast<std::size_t>(code - first)]);
    }
    // Zero means the code is no character key, which pressed_key uses to ignore it.
    return 0;
}

}  // namespace zorble
