// Job control while the program runs: stops, continues, resizes, each at the moments a
// shell and a user bring them, also with the key that ends the run. Whatever comes, what
// the program sets on the terminal is given back once for each time it was set: the saved
// mode 1036 is restored after each save, kitty's pushed flags popped after each push, and
// the terminal's settings are as before. The stand-in shell of the session puts the program
// in a process group of its own on the terminal's foreground, as a shell does (a session
// leader could not be stopped).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

constexpr std::string_view mode_1036_saved = "\x1b[?1036s";
constexpr std::string_view mode_1036_restored = "\x1b[?1036r";
constexpr std::string_view kitty_flags_pushed = "\x1b[>1u";
constexpr std::string_view kitty_flags_popped = "\x1b[<u";
const std::string key_prompt = "Hit any key to return to system";

// A terminal that tells kitty's keyboard flags, so that the program pushes its own.
SessionOptions program_on_kitty() {
    SessionOptions options = program_on_terminal();
    options.answers = {{"\x1b[?u", "\x1b[?0u"}};
    return options;
}

// Each set-up byte string followed by its give-back before the next set-up, and every
// give-back after a set-up: the bytes pair up, one give-back for each set-up.
::testing::AssertionResult paired(const std::string& bytes, std::string_view set,
                                  std::string_view given_back) {
    int sets = 0;
    int gives = 0;
    int open = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t next_set = bytes.find(set, at);
        std::size_t next_give = bytes.find(given_back, at);
        if (next_set == std::string::npos && next_give == std::string::npos) break;
        bool is_set = next_set < next_give;
        open += is_set ? 1 : -1;
        (is_set ? sets : gives) += 1;
        if (open < 0 || open > 1) {
            return ::testing::AssertionFailure()
                   << printable(is_set ? set : given_back) << " number " << (is_set ? sets : gives)
                   << (is_set ? " sent again before the give-back" : " sent with nothing set")
                   << "\nbytes: " << printable(bytes);
        }
        at = (is_set ? next_set + set.size() : next_give + given_back.size());
    }
    if (open != 0 || sets == 0) {
        return ::testing::AssertionFailure()
               << sets << " times " << printable(set) << ", " << gives << " times "
               << printable(given_back) << "\nbytes: " << printable(bytes);
    }
    return ::testing::AssertionSuccess();
}

// The checks after every run of these tests. Kitty's flags are pushed only where the
// terminal told them while the program asked; a terminal that told them too late gets none.
void expect_everything_given_back(const PtySession& session, bool kitty_told = true) {
    EXPECT_TRUE(paired(session.received(), mode_1036_saved, mode_1036_restored));
    if (kitty_told) {
        EXPECT_TRUE(paired(session.received(), kitty_flags_pushed, kitty_flags_popped));
    } else {
        EXPECT_EQ(times_in(session.received(), kitty_flags_pushed), 0);
        EXPECT_EQ(times_in(session.received(), kitty_flags_popped), 0);
    }
    expect_clean_end(session);
}

// Continues the program until it ends, as a user at a shell would with fg after each stop.
// While stopped, the terminal has its settings of before.
::testing::AssertionResult continue_until_end(PtySession& session) {
    for (int stops = 0; stops < 5; ++stops) {
        if (!session.wait_until([&] { return session.ended() || session.stopped(); })) {
            return session.failure("neither a stop nor the end");
        }
        if (session.ended()) return ::testing::AssertionSuccess();
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()))
            << "before:  " << describe_settings(session.settings_before())
            << "\nstopped: " << describe_settings(session.settings_now());
        session.send_signal(SIGCONT);
        if (!session.wait_until([&] { return session.ended() || !session.stopped(); })) {
            return session.failure("the continue was not seen");
        }
    }
    return session.failure("stopped again and again");
}

TEST(JobControl, AnOrderlyEndGivesBackWhatTheStartSet) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_everything_given_back(session);
}

// The stop the program gives the terminal back for is followed by a set-up when continued.
TEST(JobControl, AStopDuringTheEditGivesBackAndTheContinueSetsUpAgain) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("hel"));
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_for_stop());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([&] { return !session.stopped(); }));
    ASSERT_TRUE(session.type("Lo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OlLEH")));
    expect_everything_given_back(session);
    EXPECT_EQ(times_in(session.received(), mode_1036_saved), 2);
}

TEST(JobControl, StopAndContinueThatTheProgramDidNotAskForSetNothingUpAgain) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("hel"));
    session.send_signal(SIGSTOP);  // a debugger, or kill -STOP: no handler runs
    ASSERT_TRUE(session.wait_for_stop());
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([&] { return !session.stopped(); }));
    ASSERT_TRUE(session.type("Lo"));
    EXPECT_TRUE(session.row_reads(1, entry_row("helLo")));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OlLEH")));
    expect_everything_given_back(session);
}

TEST(JobControl, AContinueAloneSetsNothingUpAgain) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("hel"));
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.type("Lo"));
    EXPECT_TRUE(session.row_reads(1, entry_row("helLo")));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    expect_everything_given_back(session);
}

// The stop comes while the key that ends the run is on its way: the program stops, and the
// key waits for it to be continued.
TEST(JobControl, AStopWithEnterGivesTheTerminalBackOnce) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(session.wait_ready());
    session.send(keys::enter);
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(continue_until_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OllEh")));
    expect_everything_given_back(session);
}

TEST(JobControl, AStopWithTheKeyThatAnswersTheKeyPromptGivesTheTerminalBackOnce) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("hel"));
    session.send(keys::ctrl_c);
    ASSERT_TRUE(session.wait_for_row(2, key_prompt));
    // Keys during the pause after the prompt are dropped: the key comes once the program
    // waits for it (with the cursor hidden).
    ASSERT_TRUE(session.wait_until([&] { return session.waiting_without_timeout(); }));
    session.send("x");
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(continue_until_end(session));
    expect_everything_given_back(session);
}

// The terminal answers the start's questions 300 ms late, after the program has given up
// waiting for them, and the stop comes while the program still waits.
TEST(JobControl, AStopDuringTheStartsQuestionsGivesBackOnlyWhatWasSet) {
    SessionOptions options = program_on_terminal();
    const std::chrono::milliseconds late = 300ms;
    options.unanswered = {"\x1bP$q q\x1b\\", "\x1b[6n"};
    options.late_answers = {
        {.question = "\x1bP$q q\x1b\\", .replies = {{.after = late, .bytes = "\x1bP1$r2 q\x1b\\"}}},
        {.question = "\x1b[?u", .replies = {{.after = late, .bytes = "\x1b[?0u"}}},
        {.question = "\x1b]12;?\x1b\\",
         .replies = {{.after = late, .bytes = "\x1b]12;rgb:ffff/ffff/ffff\x1b\\"}}},
        {.question = "\x1b[6n", .replies = {{.after = late, .bytes = "\x1b[1;1R"}}},
    };
    PtySession session(options);
    ASSERT_TRUE(session.wait_until(
        [&] { return session.received().find("\x1b[6n") != std::string::npos; }));
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_until([&] { return session.stopped() || session.ended(); }));
    ASSERT_TRUE(session.wait_until([&] { return session.late_answers_sent(); }));
    session.send_signal(SIGCONT);
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    for (int row = 1; row <= session.rows(); ++row) {
        EXPECT_EQ(session.row_text(row).find("1;1R"), std::string::npos)
            << "a reply echoed on row " << row << "\n"
            << session.describe();
    }
    EXPECT_TRUE(session.row_reads(1, entry_row("HeLLo")));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OllEh")));
    expect_everything_given_back(session, false);
}

// The window changes size with the last key: the final frame is drawn for the new size.
// The terminal wiped its cells at the resize, so only a frame drawn after it shows the
// entry again.
TEST(JobControl, AResizeWithEnterDrawsTheFinalFrameForTheNewSize) {
    PtySession session(program_on_kitty());
    ASSERT_TRUE(wait_for_entry(session));
    ASSERT_TRUE(session.type("HeLLo"));
    ASSERT_TRUE(session.wait_ready());
    // Held by a stop the program does not see, so that Enter and the resize are both there
    // when it goes on, and the terminal cleared itself for its new size meanwhile.
    session.send_signal(SIGSTOP);
    ASSERT_TRUE(session.wait_for_stop());
    session.send(keys::enter);
    session.resize(30, 100);
    session.write_to_screen("\x1b\x37\x1b[0m\x1b[2J\x1b\x38");
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_TRUE(session.row_reads(1, entry_row("HeLLo")));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "OllEh")));
    expect_colours(session, 8, 38, 42, 4, true);
    EXPECT_EQ(session.cursor().row, 9);
    EXPECT_EQ(session.cursor().column, 1);
    expect_everything_given_back(session);
}

// Whether the terminal shows a window of its size onto the 25 x 80 screen after the entry
// HeLLo (the entry on row 1, OllEh from column 38 of row 8, every other row empty) that
// holds the word, as a frame drawn for that size does; a frame drawn for another size
// shows none.
::testing::AssertionResult shows_a_window_with_the_word(const PtySession& session) {
    std::vector<std::string> screen(25, std::string(80, ' '));
    screen[0].replace(0, prompt.size() + 5, prompt + "HeLLo");
    screen[7].replace(37, 5, "OllEh");
    const int rows = session.rows();
    const int columns = session.columns();
    for (int top = 8 - rows; top <= 7 && top <= 25 - rows; ++top) {
        for (int left = 42 - columns; left <= 37 && left <= 80 - columns; ++left) {
            bool same = top >= 0 && left >= 0;
            for (int row = 1; same && row <= rows; ++row) {
                const std::string shown = screen[static_cast<std::size_t>(top + row - 1)].substr(
                    static_cast<std::size_t>(left), static_cast<std::size_t>(columns));
                same = without_trailing_blanks(shown) == session.row_text(row);
            }
            if (same) return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "no window of the screen holds the word\n"
                                         << session.describe();
}

// HeLLo typed on a 25 x 80 terminal, then the window shrinks to 40 x 6: seen while the entry
// waits, or landing with Enter (both there when the stopped program goes on).
enum class Shrink { while_waiting, with_enter };

::testing::AssertionResult type_and_shrink(PtySession& session, Shrink shrink) {
    if (auto entry = wait_for_entry(session); !entry) return entry;
    if (auto typed = session.type("HeLLo"); !typed) return typed;
    if (auto ready = session.wait_ready(); !ready) return ready;
    if (shrink == Shrink::while_waiting) {
        session.resize(6, 40);
        // Redrawn for the new size: the entry's end shown at the window's right edge.
        auto redrawn = session.wait_until([&] {
            return session.ready_for_keys() && session.row_text(1).ends_with("? HeLLo") &&
                   session.cursor().column == 40;
        });
        if (!redrawn) return redrawn;
        session.send(keys::enter);
        return ::testing::AssertionSuccess();
    }
    session.send_signal(SIGSTOP);
    if (auto stopped = session.wait_for_stop(); !stopped) return stopped;
    session.send(keys::enter);
    session.resize(6, 40);
    session.write_to_screen("\x1b\x37\x1b[0m\x1b[2J\x1b\x38");  // the terminal wipes its cells
    session.send_signal(SIGCONT);
    return ::testing::AssertionSuccess();
}

// The end's frame is drawn for the size in force when it is drawn, however the resize's
// SIGWINCH comes: before Enter is read, or held back until after the frame (here by a start
// with SIGWINCH blocked, which stands for the signal that lands while the end holds the
// signals back).
TEST(JobControl, AResizeLandingWithTheLastKeyDrawsTheEndForTheSizeInForce) {
    struct Case {
        const char* what;
        Shrink shrink;
        bool signal_held_back;
    };
    const Case cases[] = {
        {"seen while the entry waits", Shrink::while_waiting, false},
        {"with Enter", Shrink::with_enter, false},
        {"with Enter, its SIGWINCH held back", Shrink::with_enter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions options = program_on_terminal();
        if (c.signal_held_back) {
            constexpr const char* block_sigwinch =
                "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(28)); exec @ARGV";  // 28: SIGWINCH
            options.command = {"perl", "-MPOSIX", "-e", block_sigwinch, ZORBLE_BINARY};
        }
        PtySession session(options);
        ASSERT_TRUE(type_and_shrink(session, c.shrink));
        ASSERT_TRUE(session.wait_for_end());
        EXPECT_TRUE(shows_a_window_with_the_word(session));
        expect_clean_end(session);
    }
}

}  // namespace
}  // namespace zorble
