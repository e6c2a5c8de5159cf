// The terminal's replies to the start's questions, however they come: late, in pieces with
// gaps, twice, or holding odd bytes, none of them is ever taken as keys. And a terminal
// that answers nothing at all gets its ESC P typed later as keys again: the bell for Alt+P,
// then the letters.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

const std::string cursor_style_question = "\x1bP$q q\x1b\\";  // DECRQSS for DECSCUSR
const std::string cursor_style_reply = "\x1bP1$r2 q\x1b\\";
const std::string colour_question = "\x1b]12;?\x1b\\";  // OSC 12
const std::string colour_reply = "\x1b]12;rgb:ffff/ffff/ffff\x1b\\";
const std::string position_question = "\x1b[6n";  // the cursor report
const std::string position_reply = "\x1b[1;1R";

struct ReplyCase {
    const char* name = "";  // the test's name
    const char* what = "";
    std::vector<std::string> unanswered = {};  // not answered by libvterm
    std::vector<std::pair<std::string, std::string>> answers = {};
    std::vector<LateAnswer> late_answers = {};
};

// What a failure and the list of tests say of the case, in place of its bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.what;
}

LateAnswer late(const std::string& question, std::vector<TimedReply> replies) {
    return {.question = question, .replies = std::move(replies)};
}

std::vector<ReplyCase> reply_cases() {
    return {
        {.name = "osc12_100ms_after_the_report",
         .what = "OSC 12 100 ms after the cursor report",
         .late_answers = {late(colour_question, {{.after = 100ms, .bytes = colour_reply}})}},
        {.name = "osc12_300ms_after_the_report",
         .what = "OSC 12 300 ms after the cursor report",
         .late_answers = {late(colour_question, {{.after = 300ms, .bytes = colour_reply}})}},
        {.name = "decrqss_after_the_report",
         .what = "DECRQSS after the cursor report",
         .unanswered = {cursor_style_question},
         .late_answers = {late(cursor_style_question,
                               {{.after = 100ms, .bytes = cursor_style_reply}})}},
        {.name = "report_split_by_60ms",
         .what = "the cursor report split by 60 ms",
         .unanswered = {position_question},
         .late_answers = {late(position_question, {{.after = 0ms, .bytes = "\x1b[1"},
                                                   {.after = 60ms, .bytes = ";1R"}})}},
        {.name = "osc12_split_before_its_last_byte",
         .what = "OSC 12 split before its last byte by 60 ms",
         .late_answers = {late(colour_question,
                               {{.after = 0ms, .bytes = "\x1b]12;rgb:ffff/ffff/ffff\x1b"},
                                {.after = 60ms, .bytes = "\\"}})}},
        {.name = "decrqss_split_by_300ms",
         .what = "DECRQSS split in its middle by 300 ms",
         .unanswered = {cursor_style_question},
         .late_answers = {late(cursor_style_question, {{.after = 0ms, .bytes = "\x1bP1$r"},
                                                       {.after = 300ms, .bytes = "2 q\x1b\\"}})}},
        {.name = "second_osc12_reply",
         .what = "a second OSC 12 reply",
         .late_answers = {late(colour_question,
                               {{.after = 0ms, .bytes = colour_reply},
                                {.after = 100ms, .bytes = "\x1b]12;blue\x1b\\"}})}},
        {.name = "osc12_with_an_esc_inside",
         .what = "OSC 12 with an ESC inside",
         .answers = {{colour_question,
                      "\x1b]12;rgb:ffff/\x1b"
                      "ffff/ffff\x1b\\"}}},
    };
}

class LateReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LateReply, IsNeverTakenAsKeys) {
    const ReplyCase& c = GetParam();
    SessionOptions options = program_on_terminal();
    options.unanswered = c.unanswered;
    options.answers = c.answers;
    options.late_answers = c.late_answers;
    PtySession session(options);
    ASSERT_TRUE(
        session.wait_until([&] { return session.late_answers_sent() && session.input_taken(); }));
    ASSERT_TRUE(session.wait_ready());
    EXPECT_TRUE(session.row_reads(1, entry_row("")));
    EXPECT_EQ(session.bells(), 0);
    ASSERT_TRUE(session.type("ab"));
    EXPECT_TRUE(session.row_reads(1, entry_row("ab")));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(39, "BA")));
    EXPECT_EQ(session.bells(), 0);
    expect_clean_end(session);
}

INSTANTIATE_TEST_SUITE_P(Replies, LateReply, ::testing::ValuesIn(reply_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// A terminal that answers nothing, not even the cursor report: once the replies cannot be
// due any more (the program waits about a second for them), ESC P is Alt+P again, refused
// with the bell, and the letters after it are typed.
TEST(LateReply, ATerminalThatAnswersNothingGetsItsKeysAfterTheWaitForReplies) {
    SessionOptions options = program_on_terminal();
    options.unanswered = {cursor_style_question, position_question};
    const auto started = std::chrono::steady_clock::now();
    PtySession session(options);
    ASSERT_TRUE(wait_for_entry(session));
    // What is tested is the time since the start, well past the program's bound of about a
    // second: the wait is for the program waiting for keys and for that time both.
    ASSERT_TRUE(session.wait_until(
        [&] {
            return session.ready_for_keys() && std::chrono::steady_clock::now() >= started + 1500ms;
        },
        5s));
    session.send("\x1bPabc");  // in one write, as a fast typist's Alt+P and abc
    ASSERT_TRUE(session.wait_until([&] { return session.input_taken(); }));
    ASSERT_TRUE(session.wait_ready());
    EXPECT_EQ(session.bells(), 1);
    EXPECT_TRUE(session.row_reads(1, entry_row("abc")));
    ASSERT_TRUE(enter_and_wait_for_end(session));
    EXPECT_TRUE(session.row_reads(8, word_row(38, "CBA")));
    expect_clean_end(session);
}

// A terminal that answers some of the start's questions or none: ESC P and ESC ] typed right
// after the prompt, each with its letters in one write, are keys at once, since no reply can
// have a letter there: Alt+P refused with the bell, Alt+] taken and dropped without one, and
// the letters typed.
TEST(LateReply, KeysThatNoReplyCanBeAreKeysAtOnce) {
    struct Terminal {
        const char* what;
        std::vector<std::string> unanswered;
    };
    const Terminal terminals[] = {
        {"answering nothing", {cursor_style_question, position_question}},
        {"answering the cursor report only", {cursor_style_question}},
        {"answering all but the colour", {}},
    };
    for (const Terminal& terminal : terminals) {
        SCOPED_TRACE(terminal.what);
        SessionOptions options = program_on_terminal();
        options.unanswered = terminal.unanswered;
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        session.send("\x1bPab");
        ASSERT_TRUE(session.wait_for_row(1, entry_row("ab")));
        session.send("\x1b]c");
        ASSERT_TRUE(session.wait_for_row(1, entry_row("abc")));
        ASSERT_TRUE(session.wait_ready());
        EXPECT_EQ(session.bells(), 1);
        ASSERT_TRUE(enter_and_wait_for_end(session));
        EXPECT_TRUE(session.row_reads(8, word_row(38, "CBA")));
        expect_clean_end(session);
    }
}

// A complete reply string that comes long after its question, past the wait for replies, is
// dropped all the same: no key sends it.
TEST(LateReply, ACompleteReplyStringLongAfterItsQuestionIsDropped) {
    for (const auto& [question, reply] : {std::pair{cursor_style_question, cursor_style_reply},
                                          std::pair{colour_question, colour_reply}}) {
        SessionOptions options = program_on_terminal();
        options.unanswered = {question};
        options.late_answers = {late(question, {{.after = 2000ms, .bytes = reply}})};
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("ab"));
        ASSERT_TRUE(session.wait_until(
            [&] { return session.late_answers_sent() && session.input_taken(); }, 5s));
        ASSERT_TRUE(session.wait_ready());
        EXPECT_TRUE(session.row_reads(1, entry_row("ab"))) << printable(reply);
        EXPECT_EQ(session.bells(), 0);
        ASSERT_TRUE(enter_and_wait_for_end(session));
        expect_clean_end(session);
    }
}

}  // namespace
}  // namespace zorble
