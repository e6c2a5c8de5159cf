#include "platform/terminal/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal/terminal.h"
#include "terminal_pty.h"

namespace zorble {
namespace {

using namespace std::chrono_literals;

const QuestionsAsked position_only{.shape = false, .more = false};

// A keyboard on the program's side of a pseudo-terminal, in raw mode with the signal
// handling of a run.
class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        terminal.screen_fd = pty.slave;
        terminal.key_fd = pty.slave;
        terminal_enter_raw(terminal);
        keyboard_open(keyboard, pty.slave);
    }
    void TearDown() override { terminal_leave(terminal); }

    PcKey next_key() {
        keyboard_begin_wait(keyboard);
        return keyboard_wait_key(keyboard, {});
    }

    // Moves the bound of the questions asked: far ahead, so that a slow machine's test still
    // runs within it, or to now, as if the second after the questions had gone by.
    static void set_reply_bound(Keyboard& keyboard, std::chrono::steady_clock::time_point until) {
        for (Expectation& question : keyboard.decoder.replies.questions)
            question.until = until;
    }

    Pty pty;
    Terminal terminal;
    Keyboard keyboard;
};

TEST_F(KeyboardTest, KeyWaitingAnswersFromTheTerminalWithoutWaiting) {
    EXPECT_FALSE(keyboard_key_waiting(keyboard));
    send_to_program(pty, "ab");
    ASSERT_TRUE(wait_for_unread_bytes(pty, 2));
    EXPECT_TRUE(keyboard_key_waiting(keyboard));
    EXPECT_EQ(next_key().character, 'a');
    EXPECT_TRUE(keyboard_key_waiting(keyboard));
    EXPECT_EQ(next_key().character, 'b');
    EXPECT_FALSE(keyboard_key_waiting(keyboard));
}

TEST_F(KeyboardTest, APasteIsTakenWholeInAFewReads) {
    std::string paste;
    for (int index = 0; index < 10000; ++index)
        paste += static_cast<char>('a' + index % 26);
    send_to_program(pty, paste);
    std::string typed;
    while (typed.size() < paste.size())
        typed += static_cast<char>(next_key().character);
    EXPECT_EQ(typed, paste);
    EXPECT_LE(keyboard.reads, 10);  // 4 KiB a read: three
    EXPECT_FALSE(keyboard_key_waiting(keyboard));
}

TEST_F(KeyboardTest, ALoneEscIsAKeyOnceItsWaitRunsOut) {
    send_to_program(pty, "\x1b");
    EXPECT_EQ(next_key().character, 27) << "the wait for a key";
    send_to_program(pty, "\x1b");
    auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!keyboard_key_waiting(keyboard) && std::chrono::steady_clock::now() < give_up) {
    }
    ASSERT_TRUE(keyboard_key_waiting(keyboard)) << "the question whether a key is waiting";
    EXPECT_EQ(next_key().character, 27);
}

// The reader was held up far beyond the Esc wait after it had read the start of a key,
// while the rest of the key was already waiting: still one key, from either question.
TEST_F(KeyboardTest, AKeySplitByAStallIsStillOneKey) {
    struct Case {
        const char* start;
        const char* rest;
        PcKey key;
    };
    const Case cases[] = {
        {"\x1b", "[D", {0, scan::left}},
        {"\x1b[", "D", {0, scan::left}},
        {"\x1b[1;", "5D", {0, scan::ctrl_left}},
        {"\x1b", "x", {0, scan::alt_x}},  // Alt+X
    };
    for (bool asked_whether_waiting : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.start + 1) + c.rest);
            send_to_program(pty, c.start);
            ASSERT_TRUE(wait_for_unread_bytes(pty, 1));
            ASSERT_FALSE(keyboard_key_waiting(keyboard));  // held for what may follow
            send_to_program(pty, c.rest);
            ASSERT_TRUE(wait_for_unread_bytes(pty, 1));
            keyboard.decoder.last_byte -= 2s;
            if (asked_whether_waiting) {
                ASSERT_TRUE(keyboard_key_waiting(keyboard));
            }
            EXPECT_EQ(next_key(), c.key);
            EXPECT_FALSE(keyboard_key_waiting(keyboard));
        }
    }
}

// Records the redraws of a wait, and makes the wait end as a test needs it to.
struct RedrawProbe {
    const Pty* pty = nullptr;
    int redraws = 0;
    bool resized = false;
    bool interrupt_on_redraw = false;

    RedrawHook hook() {
        return {this, [](void* context, bool was_resized) {
                    RedrawProbe& probe = *static_cast<RedrawProbe*>(context);
                    ++probe.redraws;
                    probe.resized = was_resized;
                    if (probe.interrupt_on_redraw) {
                        raise(SIGINT);
                    } else {
                        send_to_program(*probe.pty, "k");
                    }
                }};
    }
};

TEST_F(KeyboardTest, ASigintBeforeTheWaitIsNoBreak) {
    raise(SIGINT);
    send_to_program(pty, "x");
    EXPECT_EQ(next_key().character, 'x');
}

TEST_F(KeyboardTest, ASigintDuringTheWaitIsCtrlBreak) {
    RedrawProbe probe{&pty};
    probe.interrupt_on_redraw = true;  // SIGINT comes while the wait redraws
    raise(SIGWINCH);
    EXPECT_EQ(keyboard_wait_key(keyboard, probe.hook()), ctrl_break_key);
    EXPECT_EQ(probe.redraws, 1);
}

TEST_F(KeyboardTest, AResizeOrAContinueRedrawsAndTheWaitGoesOn) {
    for (auto [signal_number, resized] : {std::pair{SIGWINCH, true}, std::pair{SIGCONT, false}}) {
        RedrawProbe probe{&pty};
        raise(signal_number);
        EXPECT_EQ(keyboard_wait_key(keyboard, probe.hook()).character, 'k');
        EXPECT_EQ(probe.redraws, 1);
        EXPECT_EQ(probe.resized, resized);
    }
}

TEST_F(KeyboardTest, DiscardDropsDecodedHeldAndUnreadKeys) {
    send_to_program(pty, "ab");
    ASSERT_TRUE(wait_for_unread_bytes(pty, 2));
    ASSERT_TRUE(keyboard_key_waiting(keyboard));  // decoded, not taken
    send_to_program(pty, "\x1b");
    ASSERT_TRUE(wait_for_unread_bytes(pty, 1));
    keyboard_key_waiting(keyboard);  // the Esc is held for what may follow
    send_to_program(pty, "cd");
    ASSERT_TRUE(wait_for_unread_bytes(pty, 2));
    keyboard_discard(keyboard);
    send_to_program(pty, "q");
    EXPECT_EQ(next_key().character, 'q');
}

TEST_F(KeyboardTest, ACursorReportIsTakenAndTheKeysAroundItKept) {
    send_to_program(pty, "ab\x1b[12;34Rc");
    TerminalAnswers answers = keyboard_ask_terminal(keyboard, pty.slave, position_only);
    ASSERT_TRUE(answers.position);
    EXPECT_EQ(answers.row, 12);
    EXPECT_EQ(answers.column, 34);
    EXPECT_EQ(answers.cursor_style, -1);
    EXPECT_FALSE(answers.kitty_keys);
    std::string asked = read_output_until(pty, "\x1b[6n");
    EXPECT_EQ(asked, "\x1b[6n") << "only the position asked";
    EXPECT_EQ(next_key().character, 'a');
    EXPECT_EQ(next_key().character, 'b');
    EXPECT_EQ(next_key().character, 'c');
}

// An editor's terminal that answers the shape in order, and the colour only late: the
// shape and the position are asked, nothing else.
TEST_F(KeyboardTest, OnlyTheShapeAndThePositionAreAskedWhereOnlyTheyComeInOrder) {
    send_to_program(pty, "a\x1bP1$r2 q\x1b\\b\x1b[4;1Rc");
    TerminalAnswers answers =
        keyboard_ask_terminal(keyboard, pty.slave, {.shape = true, .more = false});
    ASSERT_TRUE(answers.position);
    EXPECT_EQ(answers.cursor_style, 2);
    EXPECT_FALSE(answers.kitty_keys);
    EXPECT_EQ(read_output_until(pty, "\x1b[6n"), "\x1bP$q q\x1b\\\x1b[6n");
    for (char key : {'a', 'b', 'c'})
        EXPECT_EQ(next_key().character, key);
}

TEST_F(KeyboardTest, TheShapeKittyFlagsAndColourAreAskedBeforeThePositionInOneRoundTrip) {
    struct Case {
        const char* replies;
        int cursor_style;
        bool kitty_keys;
        const char* cursor_colour;
    };
    const Case cases[] = {
        {"a\x1bP1$r4 q\x1b\\b\x1b[?0u\x1b]12;rgb:cccc/cccc/cccc\x1b\\\x1b[3;7Rc", 4, true,
         "rgb:cccc/cccc/cccc"},  // kitty
        {"a\x1bP1$r2 q\x1b\\b\x1b]12;rgb:0000/0000/0000\x1b\\\x1b[3;7Rc", 2, false,
         "rgb:0000/0000/0000"},                           // xterm
        {"a\x1bP1$r2 q\x1b\\b\x1b[3;7Rc", 2, false, ""},  // mlterm
        {"a\x1bP0$r\x1b\\b\x1b[3;7Rc", -1, false, ""},    // a question not understood
        {"ab\x1b]12;rgb:cccc/cccc/cccc\x07\x1b[3;7Rc", -1, false, "rgb:cccc/cccc/cccc"},  // st
        {"ab\x1b]12;bad colour!\x07\x1b[3;7Rc", -1, false, ""},  // not a colour: not kept
        {"ab\x1b[3;7Rc", -1, false, ""},                         // rxvt-unicode
    };
    for (const Case& c : cases) {
        keyboard_open(keyboard, pty.slave);
        send_to_program(pty, c.replies);
        TerminalAnswers answers = keyboard_ask_terminal(keyboard, pty.slave, {});
        const std::string replies = ::testing::PrintToString(std::string(c.replies));
        EXPECT_TRUE(answers.position) << replies;
        EXPECT_EQ(answers.row, 3);
        EXPECT_EQ(answers.cursor_style, c.cursor_style) << replies;
        EXPECT_EQ(answers.kitty_keys, c.kitty_keys) << replies;
        EXPECT_EQ(answers.cursor_colour, c.cursor_colour) << replies;
        EXPECT_EQ(keyboard.decoder.kitty_keys, c.kitty_keys);
        std::string asked = read_output_until(pty, "\x1b[6n");
        EXPECT_EQ(asked, "\x1bP$q q\x1b\\\x1b[?u\x1b]12;?\x1b\\\x1b[6n");
        for (char expected : std::string("abc")) {
            EXPECT_EQ(next_key().character, expected) << replies;
        }
    }
}

TEST_F(KeyboardTest, AnUnansweredRoundTripGivesUpAndLateAnswersAreNoKeys) {
    auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(keyboard_ask_terminal(keyboard, pty.slave, {}).position);
    auto waited = std::chrono::steady_clock::now() - asked;
    set_reply_bound(keyboard, std::chrono::steady_clock::now() + 1h);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    // Within the bound the late answers are replies, not keys: the shape, the colour, kitty's
    // flags and the cursor report (CSI 1;5R, which is Ctrl+F3 once the report came).
    send_to_program(pty, "x\x1bP1$r2 q\x1b\\y\x1b]12;rgb:cccc/cccc/cccc\x07v\x1b[?1uz\x1b[1;5Rw");
    for (char expected : std::string("xyvzw")) {
        EXPECT_EQ(next_key().character, expected);
    }
    // Once the bound is past, ESC P is Alt+P again.
    set_reply_bound(keyboard, std::chrono::steady_clock::now());
    send_to_program(pty, "\x1bP");
    EXPECT_EQ(next_key(), (PcKey{0, scan::alt_p})) << "Alt+P";
}

// A terminal that answers none of the questions, not even the cursor report: once the bound
// is past, ESC P and the keys after it in the same read are keys (Alt+P, then abc).
TEST_F(KeyboardTest, ASilentTerminalsEscPAndTheKeysAfterItAreKeysOnceTheBoundIsPast) {
    EXPECT_FALSE(keyboard_ask_terminal(keyboard, pty.slave, {}).position);
    set_reply_bound(keyboard, std::chrono::steady_clock::now());
    send_to_program(pty,
                    "\x1bP"
                    "abc");
    EXPECT_EQ(next_key(), (PcKey{0, scan::alt_p}));
    for (char expected : std::string("abc")) {
        EXPECT_EQ(next_key().character, expected);
    }
}

// The round trip ends with the cursor report; replies that come after it, within the bound,
// are still replies: late, twice, or split by a gap longer than the Esc wait.
TEST_F(KeyboardTest, RepliesAfterTheRoundTripAreNoKeys) {
    send_to_program(pty, "\x1b[3;7R");
    ASSERT_TRUE(keyboard_ask_terminal(keyboard, pty.slave, {}).position);
    set_reply_bound(keyboard, std::chrono::steady_clock::now() + 1h);
    read_output_until(pty, "\x1b[6n");
    send_to_program(pty, "\x1b]12;rgb:ffff/ffff/ffff\x07\x1bP1$r2 q\x1b\\a");
    EXPECT_EQ(next_key().character, 'a');
    const std::string twice_and_cut =
        "\x1b]12;blue\x07"  // a second colour reply
        "\x1b]12;r";        // a reply cut by a gap
    send_to_program(pty, twice_and_cut);
    ASSERT_TRUE(wait_for_unread_bytes(pty, static_cast<int>(twice_and_cut.size())));
    EXPECT_FALSE(keyboard_key_waiting(keyboard));
    keyboard.decoder.last_byte -= 100ms;  // the gap: longer than the Esc wait
    EXPECT_FALSE(keyboard_key_waiting(keyboard)) << "the reply's head is held";
    send_to_program(pty,
                    "ed\x07"
                    "b");
    EXPECT_EQ(next_key().character, 'b');
}

// Keys typed while the terminal still had the settings from before raw mode: with ICRNL
// their Enter is waiting as LF, and is Enter again; a LF typed later is Ctrl+J.
TEST(KeyboardTypedBeforeRawMode, EnterTurnedIntoLineFeedIsEnter) {
    struct Case {
        bool icrnl;
        const char* typed;
        const char* keys;
    };
    const Case cases[] = {
        {.icrnl = true, .typed = "Hi\r", .keys = "Hi\r\n"},
        {.icrnl = true, .typed = "a\rb\n", .keys = "a\rb\r\n"},
        {.icrnl = false, .typed = "Hi\n", .keys = "Hi\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Pty pty;
        termios before = settings_of(pty.slave);
        before.c_lflag |= ICANON;
        before.c_iflag = c.icrnl ? before.c_iflag | ICRNL : before.c_iflag & ~tcflag_t{ICRNL};
        ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
        send_to_program(pty, c.typed);
        ASSERT_TRUE(wait_for_unread_bytes(pty, static_cast<int>(std::strlen(c.typed))));

        Terminal terminal;
        terminal.screen_fd = pty.slave;
        terminal.key_fd = pty.slave;
        terminal_enter_raw(terminal);
        Keyboard keyboard;
        keyboard_open(keyboard, pty.slave);
        keyboard.typed_before_raw = terminal.typed_before_raw;
        send_to_program(pty, "\n");  // in raw mode: Ctrl+J
        std::string keys;
        while (keys.size() < std::strlen(c.keys)) {
            keyboard_begin_wait(keyboard);
            keys += static_cast<char>(keyboard_wait_key(keyboard, {}).character);
        }
        EXPECT_EQ(keys, c.keys);
        terminal_leave(terminal);
    }
}

TEST(KeyboardOpen, EscWaitsLongerOverSsh) {
    struct Case {
        const char* connection;
        const char* tty;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {nullptr, nullptr, 50ms},
        {"10.0.0.1 50000 10.0.0.2 22", nullptr, 100ms},
        {nullptr, "pts/3", 100ms},
    };
    for (const Case& c : cases) {
        ScopedVariable connection("SSH_CONNECTION", c.connection);
        ScopedVariable tty("SSH_TTY", c.tty);
        Keyboard keyboard;
        keyboard_open(keyboard, 0);
        EXPECT_EQ(keyboard.decoder.escape_wait, c.wait);
    }
}

}  // namespace
}  // namespace zorble
