// The window's keyboard against SDL events made here, as SDL 2 on X11 delivers them (key
// down, then the desktop's text for it, then key up): PC keys out, as the BIOS gave them.
#include "platform/window/window_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

namespace zorble {
namespace {

// The key of a character: the scan code is 0, so a test compares the character alone. The decoded
// umlaut, for instance, is character(129), its place in the PC's character set.
PcKey character(std::uint8_t c) {
    return {c, 0};
}
// The key without a character: character 0 marks it, and the scan word tells which key it was, as
// for the arrows, the function keys and Alt with a letter.
PcKey extended(std::uint8_t code) {
    return {0, code};
}

// One event of a case: a key down or up (with the key's symbol in the desktop's layout),
// text the desktop sends, a desktop repeat, or a tick of the window's clock.
struct Step {
    // The kind has no default, so the makers below fill it in; send() reads the other fields
    // according to it.
    enum Kind { down, up, text, desktop_repeat, focus_lost } kind;
    // The key's place on the keyboard, named by the US layout. The German z is therefore
    // SDL_SCANCODE_Y with the symbol 'z'.
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode symbol = 0;  // 0: the US layout's
    std::string typed;
};

// A step carries no time: Desktop::send stamps it with the desktop's clock when it is sent.
Step down(SDL_Scancode scancode, SDL_Keycode symbol = 0) {
    return {Step::down, scancode, symbol, {}};
}
Step up(SDL_Scancode scancode) {
    return {Step::up, scancode, 0, {}};
}
Step text(std::string typed) {
    // The text is UTF-8, as SDL sends it: "\xC3\xBC" is one character in two bytes. It names no
    // key, so the keyboard has to match it with the key down before it.
    return {Step::text, SDL_SCANCODE_UNKNOWN, 0, std::move(typed)};
}
Step desktop_repeat(SDL_Scancode scancode) {
    return {Step::desktop_repeat, scancode, 0, {}};
}
Step focus_lost() {
    return {Step::focus_lost, SDL_SCANCODE_UNKNOWN, 0, {}};
}

// SDL's symbols for letters are the small ones, with Shift or without: SDL_SCANCODE_C is two after
// A and gives 'c'.
SDL_Keycode us_symbol(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'a' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    // SDL orders the digit keys 1 to 9 and then 0, so 0 falls outside the range above and needs a
    // line of its own.
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode == SDL_SCANCODE_SPACE) return ' ';
    return SDL_SCANCODE_TO_KEYCODE(scancode);
}

// A desktop that sends the events of the steps: the lock states in every key event's
// modifiers, the time in its timestamp.
struct Desktop {
    // The state under test. It lives across the steps, so a modifier sent down stays held until
    // its up or a lost focus.
    WindowKeys keys;
    // These are the sole modifiers put into a key event. A held Shift, Ctrl or Alt shows through
    // its own key down, so the keyboard has to follow those events itself.
    Uint16 locks = 0;  // KMOD_NUM, KMOD_CAPS, KMOD_SCROLL
    // Starts at 1000, so a key sent before the first tick is pressed at 1000, and the times in the
    // repeat tests count from there.
    std::uint32_t now = 1000;
    std::deque<PcKey> out;

    Desktop() { window_keys_start(keys); }

    // Builds the SDL event of a step and hands it to the keyboard. The result is
    // window_keys_take's own: true for key and text events, false for a lost focus, as the cases
    // check.
    bool send(const Step& step) {
        SDL_Event event{};
        switch (step.kind) {
            case Step::down:
            case Step::up:
            case Step::desktop_repeat:
                // SDL has no event type for a repeat: it is one more key down with the repeat flag
                // set, which is all that tells it from a press.
                event.type = step.kind == Step::up ? SDL_KEYUP : SDL_KEYDOWN;
                event.key.type = event.type;
                event.key.timestamp = now;
                event.key.repeat = step.kind == Step::desktop_repeat;
                event.key.keysym.scancode = step.scancode;
                // Symbol 0 stands for "not given", so a case that wants a key without a usable
                // symbol has to pass something other than 0, as dead_key does.
                event.key.keysym.sym = step.symbol != 0 ? step.symbol : us_symbol(step.scancode);
                event.key.keysym.mod = locks;
                break;
            case Step::text:
                event.type = SDL_TEXTINPUT;
                // The event's text is an array of fixed size: the copy is cut to fit and always
                // ends in a zero byte.
                SDL_strlcpy(event.text.text, step.typed.c_str(), sizeof event.text.text);
                break;
            case Step::focus_lost:
                event.type = SDL_WINDOWEVENT;
                event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
                break;
        }
        return window_keys_take(keys, event, out);
    }

    // Moves the clock as well as ticking, so events sent afterwards carry the new time.
    void tick(std::uint32_t at) {
        now = at;
        window_keys_tick(keys, now, out);
    }

    // Empties the queue as it reads it, so each check sees just the keys made since the one
    // before. Some tests call it merely to drop the key of the first press.
    std::vector<PcKey> taken() {
        std::vector<PcKey> keys_out(out.begin(), out.end());
        out.clear();
        return keys_out;
    }
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<PcKey> keys;
    // Last and with a default, so that a row leaves it out unless its case needs a lock on.
    Uint16 locks = 0;
};

constexpr SDL_Scancode lshift = SDL_SCANCODE_LSHIFT, lctrl = SDL_SCANCODE_LCTRL,
                       lalt = SDL_SCANCODE_LALT, ralt = SDL_SCANCODE_RALT;
// SDLK_UNKNOWN is 0, so the mask bit is all there is in it. That keeps it from being 0, for which
// send() would put in the US symbol.
constexpr SDL_Keycode dead_key = SDLK_UNKNOWN | SDLK_SCANCODE_MASK;  // SDL's symbol for it

// Tap: down, the desktop's text, up.
std::vector<Step> tap(SDL_Scancode scancode, std::string typed = "", SDL_Keycode symbol = 0) {
    std::vector<Step> steps{down(scancode, symbol)};
    // An empty string sends no text event at all, which is how a case says that the desktop had no
    // text for the key.
    if (!typed.empty()) steps.push_back(text(typed));
    steps.push_back(up(scancode));
    return steps;
}

// Nests from the outside in: with(ralt, with(lshift, tap(key))) gives right Alt down, Shift down,
// the tap, Shift up, right Alt up. The steps come by value, so the caller's list stays as it was.
std::vector<Step> with(SDL_Scancode modifier, std::vector<Step> steps) {
    steps.insert(steps.begin(), down(modifier));
    steps.push_back(up(modifier));
    return steps;
}

// Joins two lists in order. The second starts after the first's last key up, so taps joined this
// way never overlap.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Each row is run on a fresh keyboard without a tick, so its keys must come from the events alone.
// Ctrl gives a letter's place in the alphabet: c is 3, z is 26. Alt with keypad digits builds a
// decimal number kept to a byte: 1, 2, 9 gives 129, and 3, 0, 1 gives 301 - 256 = 45. With right
// Alt the text decides: "@" on the Q key is a character of its own, while the key's own letter, or
// no text, means Alt.
const Case cases[] = {
    {"a letter, the desktop's text", tap(SDL_SCANCODE_A, "a"), {character('a')}},
    {"Shift with a letter", with(lshift, tap(SDL_SCANCODE_A, "A")), {character('A')}},
    {"Alt with a letter: the key's Alt word, its text left out",
     with(lalt, tap(SDL_SCANCODE_A, "a")),
     {extended(scan::alt_a)}},
    {"Ctrl with a letter (the desktop sends no text)",
     with(lctrl, tap(SDL_SCANCODE_C)),
     {character(3)}},
    {"Ctrl with the German z, on the US y key",
     with(lctrl, tap(SDL_SCANCODE_Y, "", 'z')),
     {character(26)}},
    {"Alt with the German z: the key's place, as the PC's Alt",
     with(lalt, tap(SDL_SCANCODE_Y, "z", 'z')),
     {extended(0x15)}},
    {"the German u with umlaut", tap(SDL_SCANCODE_LEFTBRACKET, "\xC3\xBC", 0xFC), {character(129)}},
    {"a dead circumflex, then e",
     then(tap(SDL_SCANCODE_GRAVE, "", dead_key), tap(SDL_SCANCODE_E, "\xC3\xAA")),
     {character(136)}},
    {"a dead circumflex, then space",
     then(tap(SDL_SCANCODE_GRAVE, "", dead_key), tap(SDL_SCANCODE_SPACE, "^")),
     {character('^')}},
    {"AltGr with the German q", with(ralt, tap(SDL_SCANCODE_Q, "@")), {character('@')}},
    {"AltGr with a character the PC set lacks (the Polish l with stroke)",
     with(ralt, tap(SDL_SCANCODE_L, "\xC5\x82")),
     {refused_key}},
    {"right Alt with a letter, where the desktop's right Alt is Alt",
     with(ralt, tap(SDL_SCANCODE_A, "a")),
     {extended(scan::alt_a)}},
    {"right Alt with Shift and a digit, where right Alt is Alt",
     with(ralt, with(lshift, tap(SDL_SCANCODE_1, "!"))),
     {extended(scan::alt_1)}},
    {"right Alt with a letter and no text",
     with(ralt, tap(SDL_SCANCODE_A)),
     {extended(scan::alt_a)}},
    {"right Alt with a function key", with(ralt, tap(SDL_SCANCODE_F1)), {extended(scan::alt_f1)}},
    {"the 102nd key", tap(SDL_SCANCODE_NONUSBACKSLASH, "<", '<'), {character('<')}},
    {"space", tap(SDL_SCANCODE_SPACE, " "), {character(' ')}},
    {"text of several characters", tap(SDL_SCANCODE_A, "ab"), {character('a'), character('b')}},
    {"Enter and the keypad's Enter",
     then(tap(SDL_SCANCODE_RETURN), tap(SDL_SCANCODE_KP_ENTER)),
     {character(13), character(13)}},
    {"Ctrl with Enter", with(lctrl, tap(SDL_SCANCODE_RETURN)), {character(10)}},
    {"Escape, Backspace, Tab",
     then(then(tap(SDL_SCANCODE_ESCAPE), tap(SDL_SCANCODE_BACKSPACE)), tap(SDL_SCANCODE_TAB)),
     {character(27), character(8), character(9)}},
    {"Shift with Tab", with(lshift, tap(SDL_SCANCODE_TAB)), {extended(scan::shift_tab)}},
    {"the arrows and the editing keys",
     then(then(tap(SDL_SCANCODE_LEFT), tap(SDL_SCANCODE_HOME)),
          then(tap(SDL_SCANCODE_INSERT), tap(SDL_SCANCODE_DELETE))),
     {extended(scan::left), extended(scan::home), extended(scan::insert), extended(scan::del)}},
    {"Ctrl with Left, by the right Ctrl",
     with(SDL_SCANCODE_RCTRL, tap(SDL_SCANCODE_LEFT)),
     {extended(scan::ctrl_left)}},
    {"F12, Shift+F1, Ctrl+F10",
     then(then(tap(SDL_SCANCODE_F12), with(lshift, tap(SDL_SCANCODE_F1))),
          with(lctrl, tap(SDL_SCANCODE_F10))),
     {extended(scan::f12), extended(scan::shift_f1), extended(scan::ctrl_f10)}},
    {"Ctrl with Pause is Ctrl+Break", with(lctrl, tap(SDL_SCANCODE_PAUSE)), {ctrl_break_key}},
    {"Pause alone gives nothing", tap(SDL_SCANCODE_PAUSE), {}},
    {"Ctrl with PrtSc",
     with(lctrl, tap(SDL_SCANCODE_PRINTSCREEN)),
     {extended(scan::ctrl_print_screen)}},
    {"Alt with keypad digits, then Alt let go: the character of the number",
     then(then({down(lalt)}, then(tap(SDL_SCANCODE_KP_1, "1"), tap(SDL_SCANCODE_KP_2, "2"))),
          then(tap(SDL_SCANCODE_KP_9, "9"), {up(lalt)})),
     {character(129)}},
    {"Alt with keypad digits wrapping past 255",
     then(then({down(lalt)}, then(tap(SDL_SCANCODE_KP_3, "3"), tap(SDL_SCANCODE_KP_0, "0"))),
          then(tap(SDL_SCANCODE_KP_1, "1"), {up(lalt)})),
     {character(45)}},
    {"a keypad digit with Num Lock: the digit once, the desktop's text left out",
     tap(SDL_SCANCODE_KP_7, "7"),
     {character('7')},
     KMOD_NUM},
    {"a keypad digit without Num Lock: the editing key",
     tap(SDL_SCANCODE_KP_7),
     {extended(scan::home)}},
    {"Shift with a keypad digit and Num Lock: the editing key",
     with(lshift, tap(SDL_SCANCODE_KP_8)),
     {extended(scan::up)},
     KMOD_NUM},
    {"the keypad's operators",
     then(tap(SDL_SCANCODE_KP_DIVIDE, "/"), tap(SDL_SCANCODE_KP_PLUS, "+")),
     {character('/'), character('+')}},
    {"Alt with Enter is the window's own key", with(lalt, tap(SDL_SCANCODE_RETURN)), {}},
    {"the desktop's repeat is left out",
     {down(SDL_SCANCODE_A), text("a"), desktop_repeat(SDL_SCANCODE_A), text("a"),
      desktop_repeat(SDL_SCANCODE_A), text("a"), up(SDL_SCANCODE_A)},
     {character('a')}},
    {"a key the PC keyboard lacks (a media key)", tap(SDL_SCANCODE_MUTE), {}},
    {"a lost focus lets go of Ctrl",
     {down(lctrl), focus_lost(), down(SDL_SCANCODE_A), text("a"), up(SDL_SCANCODE_A)},
     {character('a')}},
};

TEST(WindowKeys, KeysAsThePcGaveThem) {
    for (const Case& c : cases) {
        // A new desktop for each case, so that a modifier left down, as in the lost focus case,
        // cannot reach the next one.
        Desktop desktop;
        desktop.locks = c.locks;
        window_keys_start(desktop.keys);
        // Even events that give no key, such as the desktop's repeats and the media key, must be
        // reported as taken. The lost focus is the exception: the keyboard acts on it but answers
        // false.
        for (const Step& step : c.steps)
            EXPECT_EQ(desktop.send(step), step.kind != Step::focus_lost) << c.what;
        // -1 means that no tick is needed: after the last step no key may still be waiting for its
        // text or repeating.
        EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, desktop.now), -1) << c.what;
        EXPECT_EQ(desktop.taken(), c.keys) << c.what;
    }
}

TEST(WindowKeys, AltEnterAsksForFullScreen) {
    Desktop desktop;
    // The keypad's Enter here, the main one in the table above: both must be held back from the
    // keys.
    for (const Step& step : with(lalt, tap(SDL_SCANCODE_KP_ENTER)))
        desktop.send(step);
    // The request is a flag beside the queue, not a key in it. It is still set after Enter and Alt
    // are let go, so whoever acts on it has to clear it.
    EXPECT_TRUE(desktop.keys.toggle_fullscreen);
    EXPECT_TRUE(desktop.taken().empty());
}

TEST(WindowKeys, OtherEventsAreNotTheKeyboards) {
    Desktop desktop;
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_FALSE(window_keys_take(desktop.keys, event, desktop.out));
    // False although the keyboard does use this event to let go of its keys, as the table's last
    // case shows.
    EXPECT_FALSE(desktop.send(focus_lost()));
}

TEST(WindowKeys, RightAltWithoutTextIsAltAtTheTick) {
    // The desktop sent no text after the key: the window's next wait ends at once, and the
    // tick gives Alt with the key.
    Desktop desktop;
    desktop.send(down(ralt));
    desktop.send(down(SDL_SCANCODE_X));
    // 0 asks for a tick without delay, unlike -1, which asks for none.
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, desktop.now), 0);
    // The key is held back because it cannot be told yet: a text such as "@" would make it AltGr's
    // character, and no text makes it Alt with the key.
    EXPECT_TRUE(desktop.taken().empty());
    // The clock has not moved: it is the tick itself, not time passing, that settles the key.
    desktop.tick(desktop.now);
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{extended(scan::alt_x)});
    desktop.send(text("x"));  // late: the key's own character, not typed again
    desktop.send(up(SDL_SCANCODE_X));
    EXPECT_TRUE(desktop.taken().empty());
}

TEST(WindowKeys, LocksAreTheDesktops) {
    Desktop desktop;
    desktop.locks = KMOD_NUM;
    desktop.send(down(SDL_SCANCODE_NUMLOCKCLEAR));  // the desktop has Num Lock on after it
    desktop.send(up(SDL_SCANCODE_NUMLOCKCLEAR));
    EXPECT_EQ(desktop.keys.bios.locks, lock::num);
    // Num Lock goes off and Scroll Lock comes on without their keys being pressed. A keyboard that
    // flipped its own state at each lock key would fail here; the locks have to be copied whole
    // from the event.
    desktop.locks = KMOD_CAPS | KMOD_SCROLL;
    desktop.send(down(SDL_SCANCODE_CAPSLOCK));
    EXPECT_EQ(desktop.keys.bios.locks, lock::caps | lock::scroll);
    desktop.send(up(SDL_SCANCODE_CAPSLOCK));
    EXPECT_TRUE(desktop.taken().empty());
}

// ---- The typematic repeat --------------------------------------------------------------

TEST(WindowKeys, AHeldKeyRepeatsAtThePcsRate) {
    Desktop desktop;
    desktop.send(down(SDL_SCANCODE_A));
    desktop.send(text("a"));
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{character('a')});
    // The first repeat is due 500 ms after the press at 1000, and the following ones 92 ms apart:
    // 1500, then 1592.
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1000), 500);
    // One millisecond early: the tick must give nothing and leave the deadline where it was.
    desktop.tick(1499);
    EXPECT_TRUE(desktop.taken().empty());
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1499), 1);
    desktop.tick(1500);
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{character('a')});
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1500), 92);
    desktop.tick(1592);
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{character('a')});
    // The up ends the repeat, so the deadline goes back to -1 and even the tick at 2000, well past
    // the next due time of 1684, gives nothing.
    desktop.send(up(SDL_SCANCODE_A));
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1600), -1);
    desktop.tick(2000);
    EXPECT_TRUE(desktop.taken().empty());
}

TEST(WindowKeys, ALateTickGivesOneRepeat) {
    Desktop desktop;
    desktop.send(down(SDL_SCANCODE_LEFT));
    desktop.taken();
    // The repeat was due at 1500. Making up for the 3500 ms since then at 92 ms each would give 39
    // keys at once; a late tick gives a single one.
    desktop.tick(5000);
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{extended(scan::left)});
    // The next repeat is counted from the late tick, not from the time that was missed.
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 5000), 92);
}

TEST(WindowKeys, TheRepeatIsTheLastKeyPressed) {
    Desktop desktop;
    desktop.send(down(SDL_SCANCODE_A));
    desktop.send(text("a"));
    desktop.send(down(lshift));  // the PC repeats Shift now, which gives nothing
    desktop.taken();
    // Past 1500, when A would have repeated had Shift not taken its place.
    desktop.tick(1600);
    EXPECT_TRUE(desktop.taken().empty());
    desktop.send(up(lshift));  // and a held key does not repeat again when it is let go
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1600), -1);
}

TEST(WindowKeys, ARepeatIsAPressAgain) {
    // Held with Alt, a keypad digit adds itself to the number again, as on the PC.
    Desktop desktop;
    desktop.send(down(lalt));
    desktop.send(down(SDL_SCANCODE_KP_1));
    // With the press at 1000, the ticks at 1500 and 1592 make three digits in all: 1, then 11,
    // then 111. The number becomes a character when Alt is let go.
    desktop.tick(1500);
    desktop.tick(1592);
    desktop.send(up(SDL_SCANCODE_KP_1));
    desktop.send(up(lalt));
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{character(111)});
}

TEST(WindowKeys, RepeatsOfTheDesktopsCharacters) {
    // AltGr's character, and Alt with a key where right Alt is Alt, repeat as they came.
    for (const auto& [typed, key] :
         {std::pair{"@", character('@')}, std::pair{"q", extended(scan::alt_q)}}) {
        Desktop desktop;
        desktop.send(down(ralt));
        desktop.send(down(SDL_SCANCODE_Q));
        // The text settles which key it is: "@" differs from the key's own q and is typed as it
        // is, while "q" is the key's own letter and gives Alt+Q.
        desktop.send(text(typed));
        desktop.tick(1500);
        // One key from the press and one from the repeat, which must remember how the press was
        // settled, since no second text comes. The parentheses round the vector keep the macro
        // from splitting at the comma in the braces.
        EXPECT_EQ(desktop.taken(), (std::vector<PcKey>{key, key})) << typed;
    }
}

TEST(WindowKeys, CtrlBreakNeverRepeats) {
    Desktop desktop;
    desktop.send(down(lctrl));
    desktop.send(down(SDL_SCANCODE_PAUSE));
    // Both keys are still down here, so it is the key itself that has no repeat, not a key up that
    // ended it.
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1000), -1);
    EXPECT_EQ(desktop.taken(), std::vector<PcKey>{ctrl_break_key});
}

TEST(WindowKeys, ALostFocusEndsTheRepeat) {
    Desktop desktop;
    desktop.send(down(SDL_SCANCODE_A));
    // The key's up may go to another window and never come here; without this the A would repeat
    // for as long as the window runs.
    desktop.send(focus_lost());
    EXPECT_EQ(window_keys_next_deadline_ms(desktop.keys, 1000), -1);
}

// ---- Key codes -------------------------------------------------------------------------

TEST(WindowKeys, ScancodesBackToLinuxKeyCodes) {
    // Several scancodes may share one code: Print Screen and SysReq both give KEY_SYSRQ. A key
    // without a code in the table gives 0, not an error.
    const std::pair<SDL_Scancode, int> rows[] = {
        {SDL_SCANCODE_ESCAPE, KEY_ESC},
        {SDL_SCANCODE_A, KEY_A},
        {SDL_SCANCODE_GRAVE, KEY_GRAVE},
        {SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND},
        {SDL_SCANCODE_NONUSHASH, KEY_BACKSLASH},
        {SDL_SCANCODE_F11, KEY_F11},
        {SDL_SCANCODE_KP_ENTER, KEY_KPENTER},
        {SDL_SCANCODE_KP_DIVIDE, KEY_KPSLASH},
        {SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL},
        {SDL_SCANCODE_RALT, KEY_RIGHTALT},
        {SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ},
        {SDL_SCANCODE_SYSREQ, KEY_SYSRQ},
        {SDL_SCANCODE_PAUSE, KEY_PAUSE},
        {SDL_SCANCODE_APPLICATION, KEY_COMPOSE},
        {SDL_SCANCODE_LGUI, KEY_LEFTMETA},
        {SDL_SCANCODE_KP_PERIOD, KEY_KPDOT},
        {SDL_SCANCODE_MUTE, 0},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& [scancode, code] : rows)
        EXPECT_EQ(linux_key_code(scancode), code) << SDL_GetScancodeName(scancode);
}

// ---- Pasted text -----------------------------------------------------------------------

TEST(WindowKeys, PastedTextTypedAsKeys) {
    struct Paste {
        std::string text;
        std::vector<PcKey> keys;
    };
    // LF, CR LF and CR each count as one Enter, so "b\r\nc" has a single 13 in it. Text the PC set
    // lacks gives one refused key for a character, not for a byte: the four bytes of the last but
    // one row make one. After a broken sequence reading goes on at the byte that broke it, so the
    // "(" is kept.
    const Paste pastes[] = {
        {"ab", {character('a'), character('b')}},
        {"a\nb\r\nc\rd",
         {character('a'), character(13), character('b'), character(13), character('c'),
          character(13), character('d')}},
        {"\t\xC3\xBC\xC5\x82", {character(9), character(129), refused_key}},
        {"x\x01\x1b\x7fy", {character('x'), character('y')}},  // controls left out
        {"\xC3(", {refused_key, character('(')}},              // a broken sequence
        {"\xF0\x9F\x98\x80", {refused_key}},                   // beyond the PC set
        {"", {}},
    };
    for (const Paste& paste : pastes) {
        std::deque<PcKey> out;
        // Takes no WindowKeys: the pasted text goes straight to the queue, and modifiers held at
        // the time have no part in it.
        window_keys_type_text(paste.text, out);
        EXPECT_EQ(std::vector<PcKey>(out.begin(), out.end()), paste.keys) << paste.text;
    }
}

}  // namespace
}  // namespace zorble
