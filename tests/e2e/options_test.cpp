// The command line as GNU programs take it: -h/--help and -V/--version answer on standard
// output; an unknown option, an option with a value it does not take, or an operand is a
// usage error on standard error with exit status 2. Neither touches the terminal. An
// answer that cannot be written ends with status 1, as GNU programs end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// The line ends are \r\n because this text is compared with what arrives through a terminal, which
// turns each newline into that pair. The tests that read a pipe expect a bare \n instead. The
// first piece is made a std::string because two string literals cannot be joined with +.
const std::string version_text = std::string("zorble ") + ZORBLE_VERSION + "\r\n" +
                                 "Copyright (C) 2026 the zorble developers\r\n"
                                 "License MIT <https://opensource.org/licenses/MIT>.\r\n"
                                 "This is free software: you are free to change and "
                                 "redistribute it.\r\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\r\n";
// Held without a line end, since one test expects \r\n after it on a terminal and \n after it on a
// pipe.
const std::string try_help = "Try 'zorble --help' for more information.";

// Only text closed by \r\n counts as a line: "a\r\n\r\nb" gives "a" and "", and the unfinished "b"
// is dropped. An answer whose last line lacks its line end therefore fails the check of
// lines.back().
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Takes the options by value, so the caller's copy stays as it was, and adds the arguments behind
// whatever the command already holds, in their order.
SessionOptions with_arguments(SessionOptions options, const std::vector<std::string>& arguments) {
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    return options;
}

// The terminal's settings and cursor as before the start, and the main screen kept.
void expect_terminal_untouched(const PtySession& session) {
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()))
        << "before: " << describe_settings(session.settings_before())
        << "\nafter:  " << describe_settings(session.settings_after());
    // Switching screens or modes takes an escape sequence, so output without a single ESC byte
    // cannot have done it.
    EXPECT_EQ(session.received().find('\x1b'), std::string::npos);
    EXPECT_TRUE(session.cursor().visible);
}

struct AnswerCase {
    std::vector<std::string> arguments;
    bool help;  // else the version
};

TEST(Options, HelpAndVersionAnswerAloneOnTheTerminal) {
    // The rows also fix when an operand or a bad option counts: "word" before --version does not
    // stop the answer, and --bogus after --help is not reached. The other way round, --bogus
    // before --help is a usage error, as the next test has it.
    const AnswerCase cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--hel"}, true},  // a long option's start, as getopt_long takes it
        {{"--version"}, false},
        {{"-V"}, false},
        {{"--v"}, false},
        {{"-hV"}, true},                           // letters together: the first answers
        {{"word", "--version", "--help"}, false},  // options anywhere; the first answers
        {{"--help", "--bogus"}, true},
    };
    for (const AnswerCase& c : cases) {
        PtySession session(with_arguments(program_on_terminal(), c.arguments));
        ASSERT_TRUE(session.wait_for_end()) << session.describe();
        const std::string& shown = session.received();
        SCOPED_TRACE(c.arguments.front() + ": " + printable(shown));
        if (c.help) {
            std::vector<std::string> lines = lines_of(shown);
            // Must end the test here if it fails: front() and back() of an empty vector are
            // undefined.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "Usage: zorble [OPTION]");
            EXPECT_EQ(lines.back(), "man zorble");
            for (const std::string& line : lines) {
                // The sizes are without the \r\n, so a line may have 79 characters at most.
                EXPECT_LT(line.size(), 80u) << line;
            }
            EXPECT_NE(shown.find("  -h, --help "), std::string::npos);
            EXPECT_NE(shown.find("  -V, --version "), std::string::npos);
        } else {
            EXPECT_EQ(shown, version_text);
        }
        expect_clean_end(session);
        expect_terminal_untouched(session);
    }
}

struct UsageErrorCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST(Options, UsageErrorsGoToStandardErrorWithStatusTwo) {
    const UsageErrorCase cases[] = {
        {{"--bogus"}, "zorble: unrecognized option '--bogus'"},
        {{"--bogus=1"}, "zorble: unrecognized option '--bogus=1'"},
        {{"--help=x"}, "zorble: option '--help' doesn't allow an argument"},
        {{"--ver=1"}, "zorble: option '--version' doesn't allow an argument"},
        {{"-x"}, "zorble: invalid option -- 'x'"},
        {{"-xh"}, "zorble: invalid option -- 'x'"},
        {{"--bogus", "--help"}, "zorble: unrecognized option '--bogus'"},
        {{"word"}, "zorble: extra operand 'word'"},
        {{"-"}, "zorble: extra operand '-'"},
        {{"--", "--help"}, "zorble: extra operand '--help'"},  // -- ends the options
        {{"one", "two"}, "zorble: extra operand 'one'"},
        // An argument's control characters are shown as escapes, never sent.
        {{"\x1b[2J"}, "zorble: extra operand '\\033[2J'"},
        // So are C1 controls, which an 8-bit terminal acts on: raw bytes (OSC ... ST here)
        // and UTF-8 (U+009B, CSI). Other UTF-8 characters stay whole, their 0x80 to 0x9F
        // bytes included.
        {{"\x9d"
          "0;PWNED\x9c"},
         "zorble: extra operand '\\2350;PWNED\\234'"},
        {{"\xc2\x9b"
          "2J"},
         "zorble: extra operand '\\302\\2332J'"},
        {{"\xc4\x81\xe2\x80\x9c"}, "zorble: extra operand '\xc4\x81\xe2\x80\x9c'"},
    };
    for (const UsageErrorCase& c : cases) {
        SCOPED_TRACE(printable(c.arguments.front()));
        {
            PtySession session(with_arguments(program_on_terminal(), c.arguments));
            ASSERT_TRUE(session.wait_for_end()) << session.describe();
            EXPECT_EQ(session.received(), c.message + "\r\n" + try_help + "\r\n");
            EXPECT_TRUE(session.end().exited);
            EXPECT_EQ(session.end().exit_status, 2);
            expect_terminal_untouched(session);
        }
        PtySession session(with_arguments(program_without_terminal("HeLLo\n"), c.arguments));
        ASSERT_TRUE(session.wait_for_end());
        EXPECT_EQ(session.error_bytes(), c.message + "\n" + try_help + "\n");
        EXPECT_EQ(session.output_bytes(), "");
        EXPECT_EQ(session.end().exit_status, 2);
    }
}

// A full device, or a standard output closed by the shell (for which /dev/null stands in).
TEST(Options, AnAnswerThatCannotBeWrittenEndsWithStatusOne) {
    const std::pair<const char*, const char*> outputs[] = {
        {">/dev/full", "zorble: write error: No space left on device\n"},
        {">&-", "zorble: write error: Bad file descriptor\n"},
    };
    for (const auto& [redirection, message] : outputs) {
        for (const char* option : {"--help", "--version"}) {
            SessionOptions options = program_without_terminal("");
            options.command = {"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" ") + redirection,
                               ZORBLE_BINARY, option};
            PtySession session(options);
            ASSERT_TRUE(session.wait_for_end());
            EXPECT_EQ(session.end().exit_status, 1) << option << " " << redirection;
            EXPECT_EQ(session.error_bytes(), message);
        }
    }
}

// Uses EXPECT throughout, as ASSERT can only be used in a function that returns void; after a
// failure the output is still returned.
std::string output_with(const std::vector<std::string>& arguments) {
    PtySession session(with_arguments(program_without_terminal("HeLLo\n"), arguments));
    EXPECT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.end().exit_status, 0);
    EXPECT_EQ(session.error_bytes(), "");
    return session.output_bytes();
}

TEST(Options, WithNoOperandTheProgramRuns) {
    const std::string plain = output_with({});
    // rfind with position 0 can match only at the very start, so this tests a prefix. It comes
    // first so that two runs that are equally wrong, such as both empty, cannot pass the
    // comparison below.
    ASSERT_EQ(plain.rfind(prompt + "HeLLo", 0), 0u) << printable(plain);
    EXPECT_EQ(output_with({"--"}), plain);
}

}  // namespace
}  // namespace zorble
