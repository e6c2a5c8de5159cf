// Background-colour erase from the terminal's terminfo entry, which outranks what its TERM
// name would suggest: entries compiled with tic into a terminfo folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// An xterm name whose entry lacks bce, and a name of no known family whose entry has it.
constexpr std::string_view entries =
    "xterm-zorble-nobce|xterm without background-colour erase,\n"
    "\tbce@, use=xterm-256color,\n"
    "zorble-bce|a terminal of no known name with background-colour erase,\n"
    "\tbce, use=xterm-256color,\n";

class Terminfo : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "terminfo-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ + "/entries.src") << entries;
        const std::string tic = "tic -x -o '" + folder_ + "' '" + folder_ + "/entries.src'";
        ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
};

TEST_F(Terminfo, EntryDecidesBetweenErasingAndPaintingBlanks) {
    struct Case {
        const char* term;
        bool bce;
    };
    for (const Case c : {Case{.term = "xterm-zorble-nobce", .bce = false},
                         Case{.term = "zorble-bce", .bce = true}}) {
        SCOPED_TRACE(c.term);
        SessionOptions options = program_on_terminal();
        options.term = c.term;
        options.environment = {"TERMINFO=" + folder_};
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        expect_hello_screen(session);
        const bool erased =
            std::regex_search(session.received(), std::regex("\x1b\\[[0-9;]*[JKX]"));
        EXPECT_EQ(erased, c.bce) << printable(session.received());
        // Every cell black; without bce, every one painted, since an erased cell would show
        // the terminal's own background.
        int not_black = 0;
        int erased_cells = 0;
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                ScreenCell cell = session.cell(row, column);
                not_black += cell.background != 0;
                erased_cells += !cell.painted;
            }
        }
        EXPECT_EQ(not_black, 0);
        EXPECT_EQ(erased_cells > 0, c.bce);
    }
}

}  // namespace
}  // namespace zorble
