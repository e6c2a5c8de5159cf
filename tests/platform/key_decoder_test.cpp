#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zorble {

void PrintTo(PcKey key, std::ostream* out) {
    char text[32];
    std::snprintf(text, sizeof text, "{character %02Xh, scan %02Xh}", key.character, key.scan);
    *out << text;
}

namespace {

using std::chrono::milliseconds;
using Keys = std::vector<PcKey>;

PcKey character(std::uint8_t code) {
    return {code, 0};
}
PcKey extended(std::uint8_t code) {
    return {0, code};
}

const PcKey esc_key = character(ctrl('['));
// How long after its question a reply is still taken, in the fixture's milliseconds.
const int bound = static_cast<int>(reply_bound.count());

// A decoder and the keys it gave, with time counted in milliseconds from a fixed start.
class KeyDecoderTest : public ::testing::Test {
  protected:
    KeyDecoder decoder;
    std::deque<PcKey> keys;

    // Of the control codes, the line editor hands over Ctrl+A among those it enters as text,
    // never Ctrl+C or Esc.
    void SetUp() override { decoder.text_controls = ControlCodes{1} << ctrl('A'); }

    static KeyClock::time_point at(int ms) {
        return KeyClock::time_point{} + std::chrono::hours(1) + milliseconds(ms);
    }
    void feed(std::string_view bytes, int ms = 0) { decoder_feed(decoder, bytes, at(ms), keys); }
    void tick(int ms) { decoder_tick(decoder, at(ms), keys); }
    Keys take() {
        Keys taken(keys.begin(), keys.end());
        keys.clear();
        return taken;
    }
    // All the bytes in one read, then long enough a wait for anything held to complete.
    Keys decode(std::string_view bytes) {
        feed(bytes, 0);
        tick(10'000);
        return take();
    }
    // The start's questions, asked at `ms` in the table's order: the cursor report last.
    void ask_everything(int ms = 0) {
        for (const StartQuestion& row : start_questions)
            decoder_expect_reply(decoder, row.question, at(ms));
    }
    // One byte per read, all within the wait.
    Keys decode_bytewise(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            feed(bytes.substr(i, 1), 0);
        tick(10'000);
        return take();
    }
};

struct KeyCase {
    const char* family;
    std::string bytes;
    PcKey key;
};

const KeyCase key_cases[] = {
    // xterm (and VTE, alacritty, foot, kitty, which send the same), both cursor-key modes.
    {"xterm", "\x1b[A", extended(scan::up)},
    {"xterm", "\x1b[B", extended(scan::down)},
    {"xterm", "\x1b[C", extended(scan::right)},
    {"xterm", "\x1b[D", extended(scan::left)},
    {"xterm", "\x1bOA", extended(scan::up)},
    {"xterm", "\x1bOD", extended(scan::left)},
    {"xterm", "\x1b[H", extended(scan::home)},
    {"xterm", "\x1b[F", extended(scan::end)},
    {"xterm", "\x1bOH", extended(scan::home)},
    {"xterm", "\x1bOF", extended(scan::end)},
    {"xterm", "\x1b[2~", extended(scan::insert)},
    {"xterm", "\x1b[3~", extended(scan::del)},
    {"xterm", "\x1b[5~", extended(scan::page_up)},
    {"xterm", "\x1b[6~", extended(scan::page_down)},
    {"xterm", "\x1b[1;5D", extended(scan::ctrl_left)},
    {"xterm", "\x1b[1;5C", extended(scan::ctrl_right)},
    {"xterm", "\x1b[1;5F", extended(scan::ctrl_end)},
    {"xterm", "\x1b[1;5H", extended(scan::ctrl_home)},
    {"xterm", "\x1b[5;5~", extended(scan::ctrl_page_up)},
    {"xterm", "\x1b[6;5~", extended(scan::ctrl_page_down)},
    {"xterm", "\x1b[1;6D", extended(scan::ctrl_left)},  // Ctrl+Shift+Left: Ctrl wins, as on the PC
    {"xterm", "\x1b[1;2D", extended(scan::left)},
    {"xterm", "\x1b[1;7D", extended(scan::alt_left)},  // Ctrl+Alt+Left: Alt wins
    {"xterm", "\x1b[1;5A", extended(scan::ctrl_up)},
    {"xterm", "\x1b[1;3A", extended(scan::alt_up)},
    {"xterm", "\x1b[3;5~", extended(scan::ctrl_del)},
    {"xterm", "\x1b[E", extended(scan::centre)},
    {"xterm", "\x1b[Z", extended(scan::shift_tab)},
    {"xterm", "\x1bOP", extended(scan::f1)},
    {"xterm", "\x1bOS", extended(scan::f4)},
    {"xterm", "\x1b[15~", extended(scan::f5)},
    {"xterm", "\x1b[21~", extended(scan::f10)},
    {"xterm", "\x1b[23~", extended(scan::f11)},
    {"xterm", "\x1b[24~", extended(scan::f12)},
    {"xterm", "\x1b[P", extended(scan::f1)},  // st's Delete, taken only for st
    {"xterm", "\x1b[1;2P", extended(scan::shift_f1)},
    {"xterm", "\x1b[1;5P", extended(scan::ctrl_f1)},
    {"xterm", "\x1b[1;3P", extended(scan::alt_f1)},
    {"xterm", "\x1b[1;2R", extended(scan::shift_f3)},
    {"xterm", "\x1b[21;3~", extended(scan::alt_f10)},
    {"xterm", "\x1b[23;2~", extended(scan::shift_f11)},
    {"xterm", "\x1b[24;5~", extended(scan::ctrl_f12)},
    {"xterm", "\x1b[24;3~", extended(scan::alt_f12)},
    {"xterm", "\x1b[1;9D", extended(scan::alt_left)},  // meta counts as Alt
    {"xterm other keys", "\x1b[27;5;9~", extended(scan::ctrl_tab)},
    {"xterm other keys", "\x1b[27;2;9~", extended(scan::shift_tab)},
    {"xterm other keys", "\x1b[27;5;13~", character(ctrl('J'))},
    {"xterm other keys", "\x1b[27;5;127~", character(127)},
    {"older xterm", "\x1bO5D", extended(scan::ctrl_left)},
    {"older xterm", "\x1bO2P", extended(scan::shift_f1)},
    // rxvt-unicode.
    {"rxvt", "\x1b[7~", extended(scan::home)},
    {"rxvt", "\x1b[8~", extended(scan::end)},
    {"rxvt", "\x1b[7^", extended(scan::ctrl_home)},
    {"rxvt", "\x1b[8^", extended(scan::ctrl_end)},
    {"rxvt", "\x1b[5^", extended(scan::ctrl_page_up)},
    {"rxvt", "\x1b[6^", extended(scan::ctrl_page_down)},
    {"rxvt", "\x1b[2^", extended(scan::ctrl_insert)},
    {"rxvt", "\x1b[3$", extended(scan::del)},
    {"rxvt", "\x1b[2@", extended(scan::ctrl_insert)},
    {"rxvt", "\x1bOd", extended(scan::ctrl_left)},
    {"rxvt", "\x1bOc", extended(scan::ctrl_right)},
    {"rxvt", "\x1b[d", extended(scan::left)},
    {"rxvt", "\x1b[a", extended(scan::up)},
    {"rxvt", "\x1b[11~", extended(scan::f1)},
    {"rxvt", "\x1b[14~", extended(scan::f4)},
    {"rxvt", "\x1b[25~", extended(scan::shift_f3)},
    {"rxvt", "\x1b[34~", extended(scan::shift_f10)},
    {"rxvt", "\x1b[23$", extended(scan::shift_f11)},
    {"rxvt", "\x1b[11^", extended(scan::ctrl_f1)},
    {"rxvt", "\x1b[24^", extended(scan::ctrl_f12)},
    {"rxvt", "\x1b\x1b[D", extended(scan::alt_left)},
    {"rxvt", "\x1b\x1bOA", extended(scan::alt_up)},
    // st, with its keypad in the normal mode: the editing keys as editing commands.
    {"st", "\x1b[4h", extended(scan::insert)},
    {"st", "\x1b[4l", extended(scan::insert)},      // Shift+Ins
    {"st", "\x1b[L", extended(scan::ctrl_insert)},  // Ctrl+Ins
    {"st", "\x1b[P", extended(scan::del)},
    {"st", "\x1b[2K", extended(scan::del)},      // Shift+Del
    {"st", "\x1b[M", extended(scan::ctrl_del)},  // Ctrl+Del
    {"st", "\x1b[K", extended(scan::end)},       // Shift+End
    {"st", "\x1b[J", extended(scan::ctrl_end)},  // Ctrl+End
    {"st", "\x1b[2J", extended(scan::home)},     // Shift+Home
    {"st", "\x1b[1;2P", extended(scan::shift_f1)},
    // The Linux console, PuTTY, tmux and screen.
    {"linux", "\x1b[[A", extended(scan::f1)},
    {"linux", "\x1b[[E", extended(scan::f5)},
    {"linux", "\x1b[1~", extended(scan::home)},
    {"linux", "\x1b[4~", extended(scan::end)},
    {"linux", "\x1b[G", extended(scan::centre)},
    {"putty", "\x1b[12~", extended(scan::f2)},
    {"tmux", "\x1b[1;5D", extended(scan::ctrl_left)},
    // The keypad in application mode.
    {"keypad", "\x1bOM", character(ctrl('M'))},
    {"keypad", "\x1bOp", character('0')},
    {"keypad", "\x1bOu", character('5')},
    {"keypad", "\x1bOk", character('+')},
    // kitty's CSI-u forms.
    {"kitty", "\x1b[57362;5u", ctrl_break_key},
    {"kitty", "\x1b[57361;5u", extended(scan::ctrl_print_screen)},
    {"kitty", "\x1b[127;5u", character(127)},
    {"kitty", "\x1b[127u", character(ctrl('H'))},
    {"kitty", "\x1b[127;3u", extended(scan::alt_backspace)},
    {"kitty", "\x1b[97;5u", character(ctrl('A'))},
    {"kitty", "\x1b[97;6u", character(ctrl('A'))},
    {"kitty", "\x1b[97;3u", extended(scan::alt_a)},
    {"kitty", "\x1b[97;2u", character('A')},
    {"kitty", "\x1b[49:33;2u", character('!')},
    {"kitty", "\x1b[50;5u", extended(scan::ctrl_2)},
    {"kitty", "\x1b[9;2u", extended(scan::shift_tab)},
    {"kitty", "\x1b[13u", character(ctrl('M'))},
    {"kitty", "\x1b[27u", esc_key},
    {"kitty", "\x1b[233u", character(130)},
    {"kitty", "\x1b[57417u", extended(scan::left)},
    {"kitty", "\x1b[57399u", character('0')},
    {"kitty", "\x1b[97;69u", character(ctrl('A'))},  // Caps Lock is not a modifier
    // Alt as ESC and the key.
    {"alt", "\x1bq", extended(scan::alt_q)},
    {"alt", "\x1bQ", extended(scan::alt_q)},
    {"alt", "\x1bp", extended(scan::alt_p)},
    {"alt",
     "\x1b"
     "a",
     extended(scan::alt_a)},
    {"alt", "\x1bl", extended(scan::alt_l)},
    {"alt", "\x1bz", extended(scan::alt_z)},
    {"alt", "\x1bm", extended(scan::alt_m)},
    {"alt",
     "\x1b"
     "1",
     extended(scan::alt_1)},
    {"alt",
     "\x1b"
     "0",
     extended(scan::alt_0)},
    {"alt", "\x1b=", extended(scan::alt_equals)},
    {"alt", "\x1b!", extended(scan::alt_1)},
    {"alt", "\x1b\x7f", extended(scan::alt_backspace)},
    {"alt", "\x1b\r", extended(scan::alt_enter)},
    {"alt", "\x1b\t", extended(scan::alt_tab)},
    {"alt", "\x1b;", extended(scan::alt_semicolon)},
    // Plain bytes.
    {"byte", "a", character('a')},
    {"byte", "\x7f", character(ctrl('H'))},
    {"byte", "\x08", character(ctrl('H'))},
    {"byte", "\r", character(ctrl('M'))},
    {"byte", "\n", character(ctrl('J'))},
    {"byte", "\t", character(ctrl('I'))},
    {"byte", "\x03", character(ctrl('C'))},
    {"byte", "\x01", character(ctrl('A'))},
    {"byte", "\x1c", character(ctrl('\\'))},
    {"byte", std::string(1, '\0'), extended(scan::ctrl_2)},
    // Typed UTF-8 characters: their PC codes, glyphs below 32 only where the line takes them.
    {"utf-8", "\xc3\xa9", character(130)},            // é
    {"utf-8", "\xc3\x9f", character(225)},            // ß
    {"utf-8", "\xce\xb2", character(225)},            // β, typed for ß
    {"utf-8", "\xe2\x82\xac", character(238)},        // €, typed for ε
    {"utf-8", "\xc2\x80", character(128)},            // U+0080
    {"utf-8", "\xc2\xa0", character(255)},            // no-break space
    {"utf-8", "\xe2\x8c\x82", character(127)},        // ⌂
    {"utf-8", "\xe2\x98\xba", character(ctrl('A'))},  // ☺, code 1: entered
    {"utf-8", "\xe2\x99\xa5", refused_key},           // ♥, code 3: not Ctrl+C
    {"utf-8", "\xe2\x86\x90", refused_key},           // ←, code 27: not Esc
    {"utf-8", "\xe4\xb8\xad", refused_key},           // no PC code
    {"utf-8", "\xf0\x9f\x98\x80", refused_key},       // no PC code
};

TEST_F(KeyDecoderTest, TerminalKeysGiveTheirPcKeysAtOnceAndOverSplitReads) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(std::string(c.family) + " " + ::testing::PrintToString(c.bytes));
        decoder.st_keys = std::string_view(c.family) == "st";  // as the profile sets it for st
        feed(c.bytes);
        EXPECT_FALSE(decoder_pending(decoder));
        EXPECT_EQ(take(), Keys{c.key});
        EXPECT_EQ(decode_bytewise(c.bytes), Keys{c.key});
        EXPECT_EQ(decode("x" + c.bytes + "y"), (Keys{character('x'), c.key, character('y')}));
    }
}

// kitty's keys with the disambiguate flag pushed: Esc, Ctrl and Alt with a key as CSI-u,
// function keys as CSI with a letter or a number; Enter, Tab, Backspace and text as bytes.
const KeyCase disambiguated_cases[] = {
    {"esc", "\x1b[27u", esc_key},
    {"f1", "\x1b[P", extended(scan::f1)},
    {"f2", "\x1b[Q", extended(scan::f2)},
    {"f3", "\x1b[13~", extended(scan::f3)},
    {"f4", "\x1b[S", extended(scan::f4)},
    {"shift f1", "\x1b[1;2P", extended(scan::shift_f1)},
    {"f12", "\x1b[24~", extended(scan::f12)},
    {"ctrl c", "\x1b[99;5u", character(ctrl('C'))},
    {"ctrl a", "\x1b[97;5u", character(ctrl('A'))},
    {"ctrl b", "\x1b[98;5u", character(ctrl('B'))},
    {"ctrl e", "\x1b[101;5u", character(ctrl('E'))},
    {"ctrl f", "\x1b[102;5u", character(ctrl('F'))},
    {"ctrl h", "\x1b[104;5u", character(ctrl('H'))},
    {"ctrl i", "\x1b[105;5u", character(ctrl('I'))},
    {"ctrl j", "\x1b[106;5u", character(ctrl('J'))},
    {"ctrl k", "\x1b[107;5u", character(ctrl('K'))},
    {"ctrl m", "\x1b[109;5u", character(ctrl('M'))},
    {"ctrl n", "\x1b[110;5u", character(ctrl('N'))},
    {"ctrl r", "\x1b[114;5u", character(ctrl('R'))},
    {"ctrl t", "\x1b[116;5u", character(ctrl('T'))},
    {"ctrl u", "\x1b[117;5u", character(ctrl('U'))},
    {"ctrl g", "\x1b[103;5u", character(ctrl('G'))},
    {"ctrl [", "\x1b[91;5u", character(ctrl('['))},
    {"ctrl \\", "\x1b[92;5u", character(ctrl('\\'))},
    {"ctrl ]", "\x1b[93;5u", character(ctrl(']'))},
    {"ctrl 6", "\x1b[54;5u", character(ctrl('^'))},
    {"ctrl -", "\x1b[45;5u", character(ctrl('_'))},
    {"ctrl 2", "\x1b[50;5u", extended(scan::ctrl_2)},
    {"ctrl backspace", "\x1b[127;5u", character(127)},
    {"ctrl enter", "\x1b[13;5u", character(ctrl('J'))},
    {"ctrl break", "\x1b[57362;5u", ctrl_break_key},
    {"alt x", "\x1b[120;3u", extended(scan::alt_x)},
    {"alt shift a", "\x1b[97;4u", extended(scan::alt_a)},
    {"alt 1", "\x1b[49;3u", extended(scan::alt_1)},
    {"shift tab", "\x1b[9;2u", extended(scan::shift_tab)},
    {"up", "\x1b[A", extended(scan::up)},
    {"left", "\x1b[D", extended(scan::left)},
    {"home", "\x1b[H", extended(scan::home)},
    {"end", "\x1b[F", extended(scan::end)},
    {"insert", "\x1b[2~", extended(scan::insert)},
    {"delete", "\x1b[3~", extended(scan::del)},
    {"page up", "\x1b[5~", extended(scan::page_up)},
    {"ctrl left", "\x1b[1;5D", extended(scan::ctrl_left)},
    {"ctrl right", "\x1b[1;5C", extended(scan::ctrl_right)},
    {"ctrl end", "\x1b[1;5F", extended(scan::ctrl_end)},
    {"keypad enter", "\x1b[57414u", character(ctrl('M'))},
    {"keypad 5", "\x1b[57404u", character('5')},
    {"enter", "\r", character(ctrl('M'))},
    {"tab", "\t", character(ctrl('I'))},
    {"backspace", "\x7f", character(ctrl('H'))},
    {"text", "a", character('a')},
    {"shifted text", "A", character('A')},
    {"glyph", "\xc3\xa9", character(130)},
};

TEST_F(KeyDecoderTest, KittysDisambiguatedKeysGiveTheirPcKeys) {
    decoder.kitty_keys = true;
    for (const KeyCase& c : disambiguated_cases) {
        SCOPED_TRACE(std::string(c.family) + " " + ::testing::PrintToString(c.bytes));
        feed(c.bytes);
        EXPECT_FALSE(decoder_pending(decoder)) << "no wait";
        EXPECT_EQ(take(), Keys{c.key});
        EXPECT_EQ(decode_bytewise(c.bytes), Keys{c.key});
        EXPECT_EQ(decode("x" + c.bytes + "y"), (Keys{character('x'), c.key, character('y')}));
    }
}

// Esc as CSI 27 u and a letter 20 ms later are two keys, never Alt with the letter.
TEST_F(KeyDecoderTest, KittysEscNeverMergesWithTheNextKey) {
    decoder.kitty_keys = true;
    feed("abc\x1b[27u", 0);
    feed("x", 20);
    EXPECT_EQ(take(),
              (Keys{character('a'), character('b'), character('c'), esc_key, character('x')}));
}

TEST_F(KeyDecoderTest, LoneEscWaitsForMoreBytes) {
    feed("\x1b", 0);
    EXPECT_TRUE(decoder_pending(decoder));
    EXPECT_EQ(decoder_deadline(decoder), at(50));
    tick(49);
    EXPECT_EQ(take(), Keys{});
    tick(51);
    EXPECT_EQ(take(), Keys{esc_key});
    EXPECT_FALSE(decoder_pending(decoder));
    EXPECT_EQ(decoder_deadline(decoder), KeyClock::time_point::max());
}

TEST_F(KeyDecoderTest, WaitIsLongerWhenTheCallerSetsIt) {
    decoder.escape_wait = milliseconds(100);
    feed("\x1b", 0);
    tick(99);
    EXPECT_EQ(take(), Keys{});
    tick(101);
    EXPECT_EQ(take(), Keys{esc_key});
}

TEST_F(KeyDecoderTest, SequenceWaitsForEachOfItsBytes) {
    feed("\x1b", 0);
    feed("[", 40);
    tick(80);
    EXPECT_EQ(decoder_deadline(decoder), at(90));
    feed("1;5", 85);
    tick(130);
    feed("D", 134);
    EXPECT_EQ(take(), Keys{extended(scan::ctrl_left)});
}

TEST_F(KeyDecoderTest, EscThenAKeyIsAltOnlyWithinTheWait) {
    feed("\x1b", 0);
    feed("x", 10);
    EXPECT_EQ(take(), Keys{extended(scan::alt_x)});
    feed("\x1b", 100);
    feed("x", 200);  // no tick came between: the Esc's wait had run out all the same
    EXPECT_EQ(take(), (Keys{esc_key, character('x')}));
}

TEST_F(KeyDecoderTest, WhatIsUnfinishedWhenTheWaitRunsOut) {
    struct Case {
        std::string bytes;
        Keys keys;
    };
    const Case cases[] = {
        {"\x1b[1;5", {}},
        {"\x1b[[", {}},
        {"\x1b\x1b[1", {}},
        {"\x1b[", {extended(scan::alt_left_bracket)}},  // Alt+[
        {"\x1bO", {extended(scan::alt_o)}},             // Alt+O
        {"\x1b\x1b", {esc_key, esc_key}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        feed(c.bytes, 0);
        tick(49);
        EXPECT_EQ(take(), Keys{});
        tick(50);
        EXPECT_EQ(take(), c.keys);
        feed("a", 60);
        EXPECT_EQ(take(), Keys{character('a')});
    }
}

TEST_F(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
    const std::string sequences[] = {
        "\x1b[200~",     "\x1b[201~",     "\x1b[I",      "\x1b[O",      "\x1b[?1;2c",
        "\x1b[>0;95;0c", "\x1b[<0;12;5M", "\x1b[99~",    "\x1b[1;5X",   "\x1b[3;5A",
        "\x1b[5;5;5~",   "\x1bOz",        "\x1b[12;40R", "\x1b[57376u", "\x1b[57362u",
        "\x1b[97;5:3u",  "\x1b[1!!A",     "\x1b[?1;2$y", "\x1b[[1A",    "\x1b\x1b[200~",
        "\x1b\xc3\xa9",  "\x1b\x01",      "\x1b\n",      "\x1bO2~",     "\x1b[0u",
    };
    for (const std::string& sequence : sequences) {
        SCOPED_TRACE(::testing::PrintToString(sequence));
        const Keys text{character('x'), character('y')};
        EXPECT_EQ(decode("x" + sequence + "y"), text);
        EXPECT_EQ(decode_bytewise("x" + sequence + "y"), text);
    }
}

TEST_F(KeyDecoderTest, BrokenSequenceIsDroppedAndTheByteThatBrokeItDecoded) {
    EXPECT_EQ(decode("\x1b[1;\x03"), Keys{character(ctrl('C'))});
    EXPECT_EQ(decode("\x1b[12\x1b[A"), Keys{extended(scan::up)});
    EXPECT_EQ(decode("\x1b[1;5\xc3\xa9"), Keys{character(130)});
    EXPECT_EQ(decode("\x1bO\r"), (Keys{extended(scan::alt_o), character(ctrl('M'))}));
    EXPECT_EQ(decode("\x1b[\x7f"), (Keys{extended(scan::alt_left_bracket), character(ctrl('H'))}));
}

TEST_F(KeyDecoderTest, OverlongSequenceIsSwallowedToItsFinalByte) {
    const std::string sequence = "\x1b[" + std::string(300, '1') + "A";
    EXPECT_EQ(decode(sequence + "z"), Keys{character('z')});
    EXPECT_EQ(decode_bytewise(sequence + "z"), Keys{character('z')});
    EXPECT_LT(decoder.held.size(), 100u);
}

TEST_F(KeyDecoderTest, MalformedUtf8IsOneRefusedKeyAndALoneByteLatin1) {
    struct Case {
        std::string bytes;
        Keys keys;
    };
    const Case cases[] = {
        // Complete forms that are no character: one refused key each.
        {"\xc0\xbb", {refused_key}},                  // overlong ;
        {"\xe0\x80\xaf", {refused_key}},              // overlong /
        {"\xf0\x82\x82\xac", {refused_key}},          // overlong U+20AC
        {"\xed\xa0\x80", {refused_key}},              // a surrogate
        {"\xf4\x90\x80\x80", {refused_key}},          // past U+10FFFF
        {"\xf7\xbf\xbf\xbf", {refused_key}},          // the largest 4-byte form
        {"\xf8\x88\x80\x80\x80", {refused_key}},      // a 5-byte form
        {"\xfd\xbf\xbf\xba\x9c\x83", {refused_key}},  // a 6-byte form (an editor's Ctrl+End)
        {"\xfd\xbf\xbf\xba\x9c\x83x", {refused_key, character('x')}},
        // Bytes that start nothing, and forms that a byte breaks: Latin-1, byte by byte.
        {"\xff\x80", {character(152), character(128)}},
        {"\xbf", {character(168)}},  // ¿
        {"\xe2\x82"
         "a",
         {character(131), character(130), character('a')}},
        {"\xc3\xc3\xa9", {refused_key, character(130)}},  // Ã, then é
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(decode(c.bytes), c.keys);
        EXPECT_EQ(decode_bytewise(c.bytes), c.keys);
    }
}

TEST_F(KeyDecoderTest, LeadByteWaitsForItsContinuationAsLongAsAReply) {
    struct Case {
        std::vector<std::string> parts;  // one part every 400 ms
        Keys keys;
    };
    const Case cases[] = {
        {{"\xc3", "\xa9"}, {character(130)}},                   // é
        {{"\xe2", "\x96", "\x91"}, {character(176)}},           // ░
        {{"\x1b\xc3", "\xa9", "x"}, {character('x')}},          // Alt+é: no PC key
        {{"\xfd\xbf", "\xbf\xba", "\x9c\x83"}, {refused_key}},  // malformed, slowly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.parts.front()));
        int ms = 0;
        for (const std::string& part : c.parts) {
            feed(part, ms);
            tick(ms + 399);
            ms += 400;
        }
        tick(ms + 10'000);
        EXPECT_EQ(take(), c.keys);
    }
}

TEST_F(KeyDecoderTest, LeadByteAloneEndsAtTheReplyBoundOrTheByteThatBreaksIt) {
    feed("\xe9", 0);  // a lead byte alone
    tick(bound - 1);
    EXPECT_EQ(take(), Keys{});
    EXPECT_EQ(decoder_deadline(decoder), at(bound));
    tick(bound);
    EXPECT_EQ(take(), Keys{character(130)});  // Latin-1 é
    feed("\xe2\x8c", 2000);
    feed("a", 2010);  // cannot continue it: no wait
    EXPECT_EQ(take(), (Keys{character(131), character(140), character('a')}));
    EXPECT_FALSE(decoder_pending(decoder));
}

TEST_F(KeyDecoderTest, WithoutUtf8EveryHighByteIsLatin1) {
    decoder.utf8 = false;
    EXPECT_EQ(decode("\xe9\xfc\x85"), (Keys{character(130), character(129), character(133)}));
    EXPECT_EQ(decode("\xc3\xa9"), (Keys{refused_key, refused_key}));  // Ã ©
    EXPECT_EQ(decode("\xb6"), Keys{refused_key});  // ¶ is glyph 20, which the line refuses
    EXPECT_EQ(decode("\x1b\xe9x"), Keys{character('x')});
}

// Without UTF-8 a typed byte is the character of the locale's set, taken back to the PC's.
TEST_F(KeyDecoderTest, WithoutUtf8ABytesCharacterIsThatOfTheLocalesSet) {
    struct Case {
        Codeset set;
        std::string bytes;
        Keys keys;
    };
    const Case cases[] = {
        {Codeset::latin1, "\xe9\xa4", {character(130), refused_key}},   // é ¤
        {Codeset::latin9, "\xe9\xa4", {character(130), character(238)}},  // é €, typed as ε
        {Codeset::koi8r, "\x90\x80\xc1", {character(176), character(196), refused_key}},
        {Codeset::cp437, "\x82\xb0\xe0", {character(130), character(176), character(224)}},
        {Codeset::ascii, "\xe9", {character(130)}},  // a set not known: Latin-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        decoder.utf8 = false;
        decoder.codeset = c.set;
        EXPECT_EQ(decode(c.bytes), c.keys);
    }
}

TEST_F(KeyDecoderTest, ExpectedCursorReportIsTakenNotKeys) {
    CursorReport report;
    EXPECT_FALSE(decoder_take_cursor_report(decoder, report));
    decoder_expect_reply(decoder, Question::cursor_position, at(0));
    EXPECT_EQ(decode_bytewise("a\x1b[1;2Rb"), (Keys{character('a'), character('b')}));
    ASSERT_TRUE(decoder_take_cursor_report(decoder, report));
    EXPECT_EQ(report.row, 1);
    EXPECT_EQ(report.column, 2);
    EXPECT_FALSE(decoder_take_cursor_report(decoder, report));
    // Answered: the same bytes are Shift+F3 again.
    EXPECT_EQ(decode("\x1b[1;2R"), Keys{extended(scan::shift_f3)});
}

TEST_F(KeyDecoderTest, LateCursorReportIsStillSwallowed) {
    decoder_expect_reply(decoder, Question::cursor_position, at(0));
    EXPECT_EQ(decode("q"), Keys{character('q')});
    EXPECT_EQ(decode("\x1b[24;80R"), Keys{});
    CursorReport report;
    ASSERT_TRUE(decoder_take_cursor_report(decoder, report));
    EXPECT_EQ(report.row, 24);
    EXPECT_EQ(report.column, 80);
}

// The start's DECRQSS reply, ESC P 1 $ r <shape> SP q ESC \\, in one read or byte by byte.
TEST_F(KeyDecoderTest, ExpectedDeviceControlStringIsSwallowedWholeAndRead) {
    for (bool bytewise : {false, true}) {
        KeyDecoder fresh;
        decoder = fresh;
        decoder_expect_reply(decoder, Question::cursor_shape, at(0));
        std::string bytes = "a\x1bP1$r2 q\x1b\\b";
        EXPECT_EQ(bytewise ? decode_bytewise(bytes) : decode(bytes),
                  (Keys{character('a'), character('b')}));
        EXPECT_EQ(decoder.replies.cursor_style, 2);
    }
    // Not understood: no shape. Long and cut short by the wait: dropped, and then keys again.
    decoder_expect_reply(decoder, Question::cursor_shape, at(0));
    EXPECT_EQ(decode("\x1bP0$r\x1b\\"), Keys{});
    EXPECT_EQ(decoder.replies.cursor_style, 2);
    decoder_expect_reply(decoder, Question::cursor_shape, at(0));
    feed("\x1bP1$r" + std::string(200, '9'), 0);
    feed("\x1b", 10);
    tick(1000);
    EXPECT_EQ(decode("x"), Keys{character('x')});
}

// The start's OSC 12 reply, ESC ] 12 ; <colour> and BEL or ESC \\, in one read, byte by byte,
// or late (after keys): swallowed whole, the colour kept as told.
TEST_F(KeyDecoderTest, ExpectedColourReplyIsSwallowedWholeAndRead) {
    struct Case {
        const char* bytes;
        const char* colour;  // "": none kept
    };
    const Case cases[] = {
        {"a\x1b]12;rgb:cccc/cccc/cccc\ab", "rgb:cccc/cccc/cccc"},
        {"a\x1b]12;rgb:0000/0000/0000\x1b\\b", "rgb:0000/0000/0000"},
        {"a\x1b]12;#ffffff\ab", "#ffffff"},
        {"a\x1b]12;rgb:cc\rcc/cccc\ab", ""},                    // a control inside: no colour
        {"a\x1b]12;rgb:ffff/ffff/ffff/ffff/ffff/ffff\ab", ""},  // longer than any colour
    };
    for (const Case& c : cases) {
        for (bool bytewise : {false, true}) {
            KeyDecoder fresh;
            decoder = fresh;
            decoder_expect_reply(decoder, Question::cursor_colour, at(0));
            EXPECT_EQ(bytewise ? decode_bytewise(c.bytes) : decode(c.bytes),
                      (Keys{character('a'), character('b')}))
                << ::testing::PrintToString(std::string(c.bytes));
            EXPECT_EQ(decoder.replies.cursor_colour, c.colour);
        }
    }
    // Split across reads with a pause shorter than the Esc wait, after the DECRQSS reply.
    KeyDecoder fresh;
    decoder = fresh;
    decoder_expect_reply(decoder, Question::cursor_shape, at(0));
    decoder_expect_reply(decoder, Question::cursor_colour, at(0));
    decoder_expect_reply(decoder, Question::cursor_position, at(0));
    feed("q\x1bP1$r4 q\x1b\\\x1b]12;rgb:cc", 0);
    feed("cc/cccc/cc", 30);
    feed("cc\x1b", 60);
    feed("\\\x1b[1;1Rz", 90);
    tick(1000);
    EXPECT_EQ(take(), (Keys{character('q'), character('z')}));
    EXPECT_EQ(decoder.replies.cursor_style, 4);
    EXPECT_EQ(decoder.replies.cursor_colour, "rgb:cccc/cccc/cccc");
    feed("\x1b]x", bound + 10);  // once the bound is past, Alt+] and x
    tick(bound + 10'000);
    Keys after = take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), character('x'));
}

TEST_F(KeyDecoderTest, DeviceControlStringsAreRepliesOnlyUntilTheBound) {
    EXPECT_EQ(decode("\x1bP"), Keys{extended(scan::alt_p)}) << "Alt+P when nothing was asked";
    decoder_expect_reply(decoder, Question::cursor_shape, at(0));
    decoder_expect_reply(decoder, Question::cursor_position, at(0));
    EXPECT_EQ(decode("\x1b[5;1R"), Keys{});  // the terminal answered no DECRQSS
    feed("\x1bPq", bound + 10);
    tick(bound + 10'000);
    EXPECT_EQ(take(), (Keys{extended(scan::alt_p), character('q')}));
}

// kitty's answer to CSI ? u is a reply whenever it comes, never a key.
TEST_F(KeyDecoderTest, KittyFlagsReplyIsTakenNotKeys) {
    EXPECT_EQ(decode_bytewise("a\x1b[?1ub"), (Keys{character('a'), character('b')}));
    EXPECT_EQ(decoder.replies.kitty_flags, 1);
}

// ---- Replies are never keys -------------------------------------------------------------
//
// The start asks its four questions at 0 ms; replies come as the cases say, among keys typed
// before and after them. Every reply within the bound is swallowed, whatever its order.

// A reply, or a part of one, that arrives at `ms`.
struct Part {
    int ms;
    std::string bytes;
};

struct ReplyCase {
    const char* name;
    std::vector<Part> parts;
};

const ReplyCase late_and_repeated_cases[] = {
    {"colour_100_ms_after_the_report",
     {{5, "\x1b[3;1R"}, {105, "\x1b]12;rgb:ffff/ffff/ffff\x1b\\"}}},
    {"colour_300_ms_after_the_report", {{5, "\x1b[3;1R"}, {305, "\x1b]12;rgb:ffff/ffff/ffff\a"}}},
    {"shape_after_the_report", {{5, "\x1b[3;1R"}, {40, "\x1bP1$r2 q\x1b\\"}}},
    {"shape_and_colour_in_reverse_order_after_the_report",
     {{5, "\x1b[1;1R"}, {50, "\x1b]12;#ffffff\a"}, {120, "\x1bP1$r2 q\x1b\\"}}},
    {"colour_twice", {{5, "\x1b]12;red\a\x1b[3;1R"}, {200, "\x1b]12;blue\a"}}},
    {"shape_twice", {{5, "\x1bP1$r2 q\x1b\\\x1b[3;1R"}, {300, "\x1bP1$r2 q\x1b\\"}}},
    {"report_before_the_bound", {{bound - 10, "\x1b[1;1R"}}},
    {"colour_just_before_the_bound", {{5, "\x1b[3;1R"}, {bound - 10, "\x1b]12;blue\a"}}},
};

const ReplyCase split_cases[] = {
    {"colour_split_in_its_name", {{5, "\x1b]12;r"}, {70, "ed\a"}, {80, "\x1b[3;1R"}}},
    {"colour_split_before_its_end", {{5, "\x1b]12;red\x1b"}, {70, "\\\x1b[3;1R"}}},
    {"shape_split_before_its_end", {{5, "\x1bP1$r2 q\x1b"}, {60, "\\\x1b[3;1R"}}},
    {"report_split_in_its_row", {{5, "\x1b[1"}, {65, ";1R"}}},
    {"report_split_after_its_esc", {{5, "\x1b"}, {100, "[3;1R"}}},
    {"colour_split_after_its_esc", {{5, "\x1b[3;1R\x1b"}, {60, "]12;red\a"}}},
    {"report_in_three_parts", {{5, "\x1b["}, {60, "12;"}, {200, "40R"}}},
    {"shape_in_four_parts",
     {{5, "\x1b[3;1R\x1bP"}, {60, "1$r"}, {120, "2 q"}, {180, "\x1b"}, {240, "\\"}}},
    {"kitty_flags_split", {{5, "\x1b[?"}, {60, "1u\x1b[3;1R"}}},
};

const ReplyCase odd_byte_cases[] = {
    {"colour_with_an_esc_inside",
     {{5,
       "\x1b]12;rgb:ff\x1b"
       "ff/ffff/ffff\a\x1b[3;1R"}}},
    {"shape_with_an_esc_inside",
     {{5,
       "\x1bP1$r\x1b"
       "2 q\x1b\\\x1b[3;1R"}}},
    {"shape_with_a_doubled_esc_inside", {{5, "\x1bP1$r2\x1b\x1b q\x1b\\\x1b[3;1R"}}},
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

std::string case_name(const ::testing::TestParamInfo<ReplyCase>& info) {
    return info.param.name;
}

class RepliesTest : public KeyDecoderTest, public ::testing::WithParamInterface<ReplyCase> {};

// Keys typed before the questions' replies and after them come through; nothing else does.
TEST_P(RepliesTest, AreSwallowedWithTheKeysAroundThemKept) {
    ask_everything(0);
    feed("a", 1);
    int last = 1;
    for (const Part& part : GetParam().parts) {
        tick(part.ms - 1);  // the keyboard's poll timed out just before the part came
        feed(part.bytes, part.ms);
        last = part.ms;
    }
    tick(last + 10);
    feed("b", last + 20);
    tick(bound + 10'000);
    EXPECT_EQ(take(), (Keys{character('a'), character('b')}));
}

INSTANTIATE_TEST_SUITE_P(LateOrRepeated, RepliesTest, ::testing::ValuesIn(late_and_repeated_cases),
                         case_name);
INSTANTIATE_TEST_SUITE_P(SplitByGaps, RepliesTest, ::testing::ValuesIn(split_cases), case_name);
INSTANTIATE_TEST_SUITE_P(HoldingOddBytes, RepliesTest, ::testing::ValuesIn(odd_byte_cases),
                         case_name);

TEST_F(KeyDecoderTest, SplitRepliesAreReadAsTheyWouldBeWhole) {
    ask_everything(0);
    feed("\x1bP1$r", 5);
    feed("4 q\x1b\\\x1b]12;rgb:cc", 70);
    feed("cc/cccc/cccc\x1b", 140);
    feed("\\\x1b[", 210);
    feed("3;7R", 280);
    tick(bound + 10'000);
    EXPECT_EQ(take(), Keys{});
    EXPECT_EQ(decoder.replies.cursor_style, 4);
    EXPECT_EQ(decoder.replies.cursor_colour, "rgb:cccc/cccc/cccc");
    CursorReport report;
    ASSERT_TRUE(decoder_take_cursor_report(decoder, report));
    EXPECT_EQ(report.row, 3);
    EXPECT_EQ(report.column, 7);
}

// A terminal that answered none of the questions, not even the cursor report: once the bound
// is past, ESC P and ESC ] are Alt+P and Alt+] again, and the keys after them are keys.
TEST_F(KeyDecoderTest, ASilentTerminalsEscPAndEscBracketAreKeysAfterTheBound) {
    ask_everything(0);
    feed(
        "\x1bP"
        "abc",
        bound + 10);
    feed(
        "\x1b]"
        "abc",
        bound + 20);
    tick(bound + 10'000);
    const Keys abc{character('a'), character('b'), character('c')};
    Keys expected{extended(scan::alt_p)};
    expected.insert(expected.end(), abc.begin(), abc.end());
    expected.push_back(extended(alt_scan(']')));
    expected.insert(expected.end(), abc.begin(), abc.end());
    EXPECT_EQ(take(), expected);
}

// A complete reply that no key sends is dropped whenever it comes, long after the bound
// too; only the cursor report, which Shift+F3 shares, is a key again once it came.
TEST_F(KeyDecoderTest, ACompleteReplyAfterTheBoundIsDropped) {
    ask_everything(0);
    feed("\x1b[3;1R", 5);
    const char* late_replies[] = {
        "\x1bP1$r2 q\x1b\\", "\x1bP0$r\x1b\\", "\x1b]12;blue\a", "\x1b]12;rgb:ffff/ffff/ffff\x1b\\",
        "\x1b[?1u",
    };
    int ms = bound + 10;
    for (const char* reply : late_replies) {
        feed(std::string("a") + reply + "b", ms);
        tick(ms + 2000);
        EXPECT_EQ(take(), (Keys{character('a'), character('b')}))
            << ::testing::PrintToString(std::string(reply));
        ms += 2000;
    }
    feed("\x1b[1;2R", ms);
    EXPECT_EQ(take(), Keys{extended(scan::shift_f3)});
}

// ---- Keys are never held for a reply that they cannot be ---------------------------------
//
// The start asks its four questions at 0 ms; the terminal answers those of the case at 5 ms
// (some, all or none) and the keys of the case come at 20 ms, in one read or split in two
// at every place, 10 ms apart. The first byte that no awaited reply can have at its place
// gives back what was held: every key is there at once, with nothing left held.

// A reply the terminal gives, by question.
std::string reply_to(Question question) {
    switch (question) {
        case Question::cursor_shape:
            return "\x1bP1$r2 q\x1b\\";
        case Question::kitty_flags:
            return "\x1b[?0u";
        case Question::cursor_colour:
            return "\x1b]12;rgb:ffff/ffff/ffff\x1b\\";
        case Question::cursor_position:
            return "\x1b[5;10R";
    }
    return "";
}

struct HeldCase {
    const char* name;
    std::vector<Question> answered;
    std::string typed;
    Keys keys;
};

const PcKey alt_p = extended(scan::alt_p);
const PcKey alt_bracket = extended(alt_scan(']'));
const std::vector<Question> silent{};
const std::vector<Question> position_only{Question::cursor_position};
const std::vector<Question> all_but_colour{Question::cursor_shape, Question::kitty_flags,
                                           Question::cursor_position};

const HeldCase held_cases[] = {
    // DECRQSS: ESC P 1 $ r or ESC P 0 $ r.
    {"dcs_letter",
     silent,
     "\x1bP"
     "abc",
     {alt_p, character('a'), character('b'), character('c')}},
    {"dcs_digit_then_letter",
     silent,
     "\x1bP"
     "1x",
     {alt_p, character('1'), character('x')}},
    {"dcs_refusal_broken",
     silent,
     "\x1bP"
     "0$x",
     {alt_p, character('0'), character('$'), character('x')}},
    {"dcs_after_the_position",
     position_only,
     "\x1bP"
     "abc",
     {alt_p, character('a'), character('b'), character('c')}},
    {"dcs_after_every_answer",
     all_but_colour,
     "\x1bP"
     "q",
     {alt_p, character('q')}},
    {"dcs_reply_among_keys", silent, "x\x1bP1$r2 q\x1b\\y", {character('x'), character('y')}},
    // OSC 12: ESC ] 1 2 ;.
    {"osc_letter",
     silent,
     "\x1b]"
     "abc",
     {alt_bracket, character('a'), character('b'), character('c')}},
    {"osc_another_colour",
     silent,
     "\x1b]"
     "11;x",
     {alt_bracket, character('1'), character('1'), character(';'), character('x')}},
    {"osc_twelve_then_letter",
     all_but_colour,
     "\x1b]"
     "12x",
     {alt_bracket, character('1'), character('2'), character('x')}},
    {"osc_reply_among_keys", all_but_colour, "x\x1b]12;red\ay", {character('x'), character('y')}},
    // The cursor report, ESC [ row ; column R, and kitty's flags, ESC [ ? flags u: a final
    // byte of another key ends the wait.
    {"csi_ctrl_left", silent, "\x1b[1;5D", {extended(scan::ctrl_left)}},
    {"csi_f12",
     silent,
     "\x1b[24~"
     "c",
     {extended(scan::f12), character('c')}},
    {"csi_private_other_final",
     silent,
     "\x1b[?1;2c"
     "x",
     {character('x')}},
    {"csi_broken_by_a_letter_after_the_position",
     position_only,
     "\x1b[?1x"
     "y",
     {character('y')}},
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class HeldForRepliesTest : public KeyDecoderTest, public ::testing::WithParamInterface<HeldCase> {
  protected:
    void answer_and_type(std::string_view first, std::string_view rest) {
        KeyDecoder fresh;
        decoder = fresh;
        keys.clear();
        ask_everything(0);
        for (Question question : GetParam().answered)
            feed(reply_to(question), 5);
        feed(first, 20);
        if (!rest.empty()) feed(rest, 30);
    }
};

TEST_P(HeldForRepliesTest, KeysComeAtTheFirstByteNoReplyCanHave) {
    const HeldCase& c = GetParam();
    for (std::size_t split = 0; split < c.typed.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        answer_and_type(
            split == 0 ? std::string_view(c.typed) : std::string_view(c.typed).substr(0, split),
            split == 0 ? std::string_view() : std::string_view(c.typed).substr(split));
        EXPECT_EQ(take(), c.keys);
        EXPECT_FALSE(decoder_pending(decoder)) << "bytes still held";
    }
}

std::string held_case_name(const ::testing::TestParamInfo<HeldCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryReplyForm, HeldForRepliesTest, ::testing::ValuesIn(held_cases),
                         held_case_name);

// Where only the cursor position is asked (GNU screen, the Linux console, a dumb terminal),
// ESC P and ESC ] are keys at once, as before any question.
TEST_F(KeyDecoderTest, OnlyThePositionAskedLeavesEscPAKey) {
    decoder_expect_reply(decoder, Question::cursor_position, at(0));
    feed("\x1bPq", 10);
    tick(bound + 10'000);
    EXPECT_EQ(take(), (Keys{extended(scan::alt_p), character('q')}));
}

// A lone Esc is held for a reply only while one is still awaited: once every question the
// terminal answers in order has its reply, Esc takes its usual wait. A key typed after the
// Esc wait is not joined to an Esc held for a reply.
TEST_F(KeyDecoderTest, EscWaitsForAnAwaitedReplyOnly) {
    ask_everything(0);
    feed("\x1b", 5);
    tick(100);
    EXPECT_TRUE(decoder_pending(decoder)) << "the Esc may start a reply";
    feed("x", 200);
    EXPECT_EQ(take(), (Keys{esc_key, character('x')}));
    feed("\x1bP1$r2 q\x1b\\\x1b]12;red\a\x1b[3;1R", 300);
    feed("\x1b", 400);
    tick(400 + 49);
    EXPECT_TRUE(decoder_pending(decoder));
    tick(400 + 50);
    EXPECT_EQ(take(), Keys{esc_key}) << "all answered: the usual wait";
}

// ---- The PC key table, as a key source other than the terminal's bytes reads it ----------

TEST(PcKeyTable, GivesTheBiosKeyForAKeyAndItsModifiers) {
    using modifier::alt, modifier::none, modifier::shift;
    constexpr Modifiers ctrl_held = modifier::ctrl;
    EXPECT_EQ(pc_key_for(Key::left, none), extended(scan::left));
    EXPECT_EQ(pc_key_for(Key::left, shift), extended(scan::left));
    EXPECT_EQ(pc_key_for(Key::left, ctrl_held | shift), extended(scan::ctrl_left));
    EXPECT_EQ(pc_key_for(Key::left, ctrl_held | alt), extended(scan::alt_left));
    EXPECT_EQ(pc_key_for(Key::f1, shift), extended(scan::shift_f1));
    EXPECT_EQ(pc_key_for(Key::tab, none), character(ctrl('I')));
    EXPECT_EQ(pc_key_for(Key::tab, shift), extended(scan::shift_tab));
    EXPECT_EQ(pc_key_for(Key::enter, ctrl_held), character(ctrl('J')));
    EXPECT_EQ(pc_key_for(Key::pause, ctrl_held), ctrl_break_key);
    EXPECT_EQ(pc_key_for(Key::centre, alt), std::nullopt);
    EXPECT_EQ(pc_key_for(U'x', alt), extended(scan::alt_x));
    EXPECT_EQ(pc_key_for(U'X', alt), extended(scan::alt_x));
    EXPECT_EQ(pc_key_for(U'a', ctrl_held), character(ctrl('A')));
    EXPECT_EQ(pc_key_for(U'2', ctrl_held), extended(scan::ctrl_2));
    EXPECT_EQ(pc_key_for(U'1', shift), character('!'));
    EXPECT_EQ(pc_key_for(U'9', ctrl_held), std::nullopt);
    EXPECT_EQ(pc_key_for(U'\u00e9', alt), std::nullopt);
}

// keyview names every extended key the table gives by the key and its modifier.
TEST(PcKeyTable, NamesEveryExtendedKeyItGives) {
    for (int key = static_cast<int>(Key::up); key <= static_cast<int>(Key::print_screen); ++key) {
        for (Modifiers mods = 0; mods < 8; ++mods) {
            const std::optional<PcKey> pc = pc_key_for(static_cast<Key>(key), mods);
            if (!pc || pc->character != 0 || *pc == ctrl_break_key) continue;
            EXPECT_FALSE(scan_name(pc->scan).empty()) << "key " << key << " modifiers " << mods;
        }
    }
    for (char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789-=[];'`\\,./")) {
        const std::optional<PcKey> alt = pc_key_for(static_cast<char32_t>(c), modifier::alt);
        ASSERT_TRUE(alt) << c;
        EXPECT_EQ(scan_name(alt->scan),
                  "Alt+" + std::string(1, static_cast<char>(std::toupper(c))));
    }
    EXPECT_EQ(scan_name(scan::ctrl_left), "Ctrl+Left");
    EXPECT_EQ(scan_name(scan::shift_tab), "Shift+Tab");
    EXPECT_EQ(scan_name(scan::alt_escape), "Alt+Esc");
    EXPECT_EQ(scan_name(scan::ctrl_2), "Ctrl+2");
    EXPECT_EQ(scan_name(scan::alt_f12), "Alt+F12");
    EXPECT_EQ(scan_name(scan::ctrl_print_screen), "Ctrl+PrtSc");
    EXPECT_EQ(scan_name(scan::ctrl_2 - 1), "") << "no key";
}

TEST_F(KeyDecoderTest, PasteInOneReadGivesEveryCharacterInOrder) {
    std::string paste;
    Keys expected;
    for (int i = 0; i < 400; ++i) {
        paste += char('a' + i % 26);
        expected.push_back(character(std::uint8_t('a' + i % 26)));
        if (i % 50 == 49) {
            paste += "\xc3\xa9\r";
            expected.push_back(character(130));
            expected.push_back(character(ctrl('M')));
        }
    }
    feed(paste);
    EXPECT_FALSE(decoder_pending(decoder));
    EXPECT_EQ(take(), expected);
}

// Random byte strings, weighted to the bytes sequences are made of.
std::string random_bytes(std::mt19937& random, std::size_t length) {
    static const std::string alphabet = "\x1b\x1b\x1b[[OO0123456789;;:~$^@uABCDHPRZaz\r\x7f\x03";
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        if (random() % 4 == 0) {
            bytes += char(random() % 256);
        } else {
            bytes += alphabet[random() % alphabet.size()];
        }
    }
    return bytes;
}

TEST_F(KeyDecoderTest, RandomBytesDecodeTheSameInOneReadAndOneByteAtATime) {
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        const std::string bytes = random_bytes(random, 1 + random() % 150);
        SCOPED_TRACE(::testing::PrintToString(bytes));
        const Keys whole = decode(bytes);
        EXPECT_FALSE(decoder_pending(decoder));
        ASSERT_EQ(decode_bytewise(bytes), whole);
    }
}

// A sequence between two runs of text gives at most one key, and the text around it comes
// through untouched: no byte of the sequence becomes text, and it eats no text.
TEST_F(KeyDecoderTest, RandomSequencesNeverLeakIntoTheTextAroundThem) {
    const std::string parameters = "0123456789:;<=>?";
    const std::string intermediates = " !\"#%&'()*+,-./";  // not '$', which ends rxvt's forms
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        std::string sequence = random() % 2 ? "\x1b[" : "\x1bO";
        for (std::size_t n = random() % 12; n > 0; --n)
            sequence += parameters[random() % parameters.size()];
        for (std::size_t n = random() % 3; n > 0; --n)
            sequence += intermediates[random() % intermediates.size()];
        sequence += char(0x40 + random() % 0x3F);
        if (sequence == "\x1b[[") continue;  // the start of the Linux console's ESC [ [ A
        SCOPED_TRACE(::testing::PrintToString(sequence));
        const Keys alone = decode(sequence);
        ASSERT_LE(alone.size(), 1u);
        Keys expected{character('<')};
        expected.insert(expected.end(), alone.begin(), alone.end());
        expected.push_back(character('>'));
        ASSERT_EQ(decode("<" + sequence + ">"), expected);
    }
}

}  // namespace
}  // namespace zorble
