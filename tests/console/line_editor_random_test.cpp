// Random editing sessions: whatever keys come, the screen shows exactly the line, the cells
// behind it are blank, and the cursor stands on a cell of the line or just after it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/line_editor.h"
#include "console/screen_fixture.h"
#include "console/scripted_keys.h"

namespace zorble {
namespace {

using testing::fresh_screen;
using testing::Script;
using testing::ScriptedKeys;

struct Editing {
    std::uint8_t character;
    std::uint8_t scan;
    int weight;  // how often it comes, out of the weights of all
};

// Typing is the commonest, then moves and Ins; erasing the line is rare, so that long lines
// are edited in both modes and across rows.
constexpr Editing keys[] = {
    {'a', 0, 20},
    {'Z', 0, 10},
    {' ', 0, 5},
    {255, 0, 5},
    {1, 0, 2},
    {0, scan::insert, 8},
    {18, 0, 2},
    {0, scan::left, 8},
    {0, scan::right, 6},
    {0, scan::home, 3},
    {0, scan::end, 3},
    {0, scan::ctrl_left, 3},
    {0, scan::ctrl_right, 3},
    {8, 0, 6},
    {0, scan::del, 5},
    {0, scan::ctrl_end, 1},
    {27, 0, 1},
    {9, 0, 3},
    {0, scan::up, 1},
};

Script random_script(std::mt19937& random) {
    std::vector<int> weights;
    for (const Editing& key : keys)
        weights.push_back(key.weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> steps(1, 300);
    std::uniform_int_distribution<int> burst(1, 40);
    Script script;
    for (int step = steps(random); step > 0; --step) {
        std::vector<PcKey> keys_at_once;
        for (int n = random() % 4 == 0 ? burst(random) : 1; n > 0; --n) {
            const Editing& key = keys[pick(random)];
            keys_at_once.push_back({key.character, key.scan});
        }
        script.bursts.push_back(keys_at_once);
    }
    return script;
}

// The index of the line that the screen cursor stands on, for an entry started at row 1,
// column 1 of an 80-column screen.
int cursor_index(const TextScreen& screen) {
    return (screen.cursor_row - 1) * screen.width + screen.cursor_column - 1;
}

// Runs the script with Enter after it and checks the screen against the line.
void expect_screen_shows_line(const Script& script, int session) {
    TextScreen screen = fresh_screen();
    ScriptedKeys source(Script(script).enter());
    Program program;
    std::string line = read_line(screen, source.source, program);
    ASSERT_LE(line.size(), 255u);
    for (int i = 0; i < screen.width * 4; ++i) {
        const Cell& cell = cell_at(screen, 1 + i / screen.width, 1 + i % screen.width);
        std::uint8_t wanted = i < static_cast<int>(line.size()) ? line[i] : ' ';
        ASSERT_EQ(cell.code, wanted) << "session " << session << ", index " << i;
    }
    ASSERT_LE(screen.cursor_column, screen.width) << "session " << session;
    ASSERT_LE(cursor_index(screen), static_cast<int>(line.size())) << "session " << session;
    ASSERT_FALSE(screen.line_entry_mode);
    ASSERT_FALSE(screen.echo_to_console);
}

// Every prefix of each session is tried, so that a fault shows before later redraws could
// paint over it.
TEST(LineEditorRandom, TheScreenAlwaysShowsTheLine) {
    std::mt19937 random(20261222);
    for (int session = 0; session < 150; ++session) {
        Script script = random_script(random);
        Script prefix;
        for (const auto& burst : script.bursts) {
            prefix.bursts.push_back(burst);
            expect_screen_shows_line(prefix, session);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace zorble
