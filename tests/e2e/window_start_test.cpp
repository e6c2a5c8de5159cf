// `zorble --window` where no window can be had: a one-line error on the terminal's standard
// error, status 2, the terminal's settings and screen untouched. The window's options are
// checked by the terminal program before the window program runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

struct StartCase {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message;  // the whole of what the terminal shows, its first line
    bool usage = false;   // a usage error: the hint to --help follows
};

// No display: neither desktop named, SDL not told to draw anywhere.
const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};

TEST(WindowStart, NoWindowIsOneLineAndStatusTwoWithTheTerminalUntouched) {
    const StartCase cases[] = {
        {{"--window", "--mode=99x99"},
         {},
         "zorble: invalid mode '99x99' for '--mode' (80x25, 40x25, 80x43, 80x50)",
         true},
        {{"--window", "--mode", "\x1b[2J"},
         {},
         "zorble: invalid mode '\\033[2J' for '--mode' (80x25, 40x25, 80x43, 80x50)",
         true},
        {{"--window", "--mode=80x25x"},
         {},
         "zorble: invalid mode '80x25x' for '--mode' (80x25, 40x25, 80x43, 80x50)",
         true},
        {{"--window", "--mode"}, {}, "zorble: option '--mode' requires an argument", true},
        {{"--mode=40x25"},
         {},
         "zorble: option '--mode' is the window's: give it with --window",
         true},
        {{"--fullscreen"},
         {},
         "zorble: option '--fullscreen' is the window's: give it with --window",
         true},
        {{"--window", "--fullscreen=yes"},
         {},
         "zorble: option '--fullscreen' doesn't allow an argument",
         true},
        {{"--f", "--window"},
         {},
         "zorble: option '--f' is ambiguous; possibilities: '--fullscreen' '--font'",
         true},
        {{"--window"}, no_display, "zorble: no window can be opened: no display (tried kmsdrm)"},
        {{"--window", "--mode=80x50"},
         {"DISPLAY=:999", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="},
         "zorble: no window can be opened: no display (tried x11,kmsdrm)"},
        {{"--window", "--font=/nonexistent/vga.ttf"},
         no_display,
         "zorble: font /nonexistent/vga.ttf: cannot be opened"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(printable(c.message));
        SessionOptions options = program_on_terminal();
        options.command.insert(options.command.end(), c.arguments.begin(), c.arguments.end());
        options.environment = c.environment;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for_end()) << session.describe();
        std::string expected = c.message + "\r\n";
        if (c.usage) expected += "Try 'zorble --help' for more information.\r\n";
        EXPECT_EQ(session.received(), expected);
        EXPECT_TRUE(session.end().exited);
        EXPECT_EQ(session.end().exit_status, 2);
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()));
    }
}

// The window program is looked for beside the program and in the installed programs'
// folder next to it, never on PATH.
TEST(WindowStart, WithoutTheWindowProgramBesideItOrInstalledItSaysSo) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("zorble-alone-" + std::to_string(getpid()));
    fs::create_directories(folder / "bin");
    fs::copy_file(ZORBLE_BINARY, folder / "bin" / "zorble");
    SessionOptions options = program_on_terminal();
    options.command = {(folder / "bin" / "zorble").string(), "--window"};
    // A window program on PATH is not taken.
    options.environment = {"PATH=" + fs::path(ZORBLE_BINARY).parent_path().string()};
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_end()) << session.describe();
    EXPECT_EQ(session.received(),
              "zorble: no window can be opened: zorble-window is not installed\r\n");
    EXPECT_EQ(session.end().exit_status, 2);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zorble
