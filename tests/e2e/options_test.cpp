// --help and --version answer on standard output without touching the terminal; every
// other argument is ignored.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

const std::string version_line = std::string("zorble ") + ZORBLE_VERSION + "\r\n";
const std::string usage_line = "Usage: zorble [--help | --version]\r\n";

struct OptionCase {
    std::vector<std::string> arguments;
    bool help;  // else the version
};

TEST(Options, HelpAndVersionAnswerAloneOnTheTerminal) {
    const OptionCase cases[] = {
        {{"--help"}, true},
        {{"--version"}, false},
        {{"word", "--version", "--help"}, false},  // the first of them wins
        {{"-x", "--help", "--version"}, true},
    };
    for (const OptionCase& c : cases) {
        SessionOptions options = program_on_terminal();
        options.command.insert(options.command.end(), c.arguments.begin(), c.arguments.end());
        PtySession session(options);
        ASSERT_TRUE(session.wait_for_end()) << session.describe();
        // The terminal shows the text alone, line feeds as CR LF: no mode, no cursor move.
        const std::string& shown = session.received();
        SCOPED_TRACE(printable(shown));
        if (c.help) {
            EXPECT_EQ(shown.rfind(usage_line, 0), 0u);
            EXPECT_TRUE(shown.ends_with("man zorble\r\n"));
            EXPECT_EQ(shown.find('\x1b'), std::string::npos);
        } else {
            EXPECT_EQ(shown, version_line);
        }
        expect_clean_end(session);
    }
}

std::string output_with(const std::vector<std::string>& arguments) {
    SessionOptions options = program_without_terminal("HeLLo\n");
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    PtySession session(options);
    EXPECT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.end().exit_status, 0);
    return session.output_bytes();
}

TEST(Options, EveryOtherArgumentIsIgnored) {
    const std::string plain = output_with({});
    ASSERT_EQ(plain.rfind(prompt + "HeLLo", 0), 0u) << printable(plain);
    const std::vector<std::string> ignored[] = {
        {"word"}, {"-h"}, {"--hel"}, {"--helpme"}, {"-v", "--versions"}, {"--", "--help"},
    };
    for (const auto& arguments : ignored) {
        EXPECT_EQ(output_with(arguments), plain) << arguments.front();
    }
}

}  // namespace
}  // namespace zorble
