// Random screen histories: after every frame the emulator must show what the model holds.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "platform/terminal/renderer.h"
#include "tests/platform/renderer_emulator.h"

namespace zorble {
namespace {

struct HistoryCase {
    const char* name;
    TerminalTraits traits;
    int model_width = 80;
    int model_height = 25;
};

// The sizes a resize picks from, the model's own among them.
constexpr int sizes[][2] = {{25, 80}, {24, 80}, {30, 100}, {20, 60}, {43, 80}, {25, 40}};

// All choices come from the one generator, so the seed and step in a failure message are enough to
// replay it. The tests fill the first three members by position.
struct History {
    std::mt19937 random;
    Session& session;
    Renderer* whole = nullptr;  // where set, a renderer given the frames without their spans

    // Gives 0 to limit - 1, so limit must be at least 1.
    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); }
    bool one_in(int n) { return below(n) == 0; }

    std::uint8_t any_code() {
        // A third of the codes are drawn from all 256, control codes among them; the others are 32
        // to 126.
        if (one_in(3)) return static_cast<std::uint8_t>(below(256));
        return static_cast<std::uint8_t>(32 + below(95));
    }

    void write_text() {
        Model& model = session.model;
        // A quarter of the texts may be up to 200 long, enough to wrap more than once at 80
        // columns and to scroll when near the bottom.
        int length = 1 + below(one_in(4) ? 200 : 12);
        for (int n = 0; n < length; ++n)
            model.write(any_code());
    }

    void move_cursor() {
        Model& model = session.model;
        // Stays in the text view, rows 1 to H - 1. The column may be W + 1, the state of a pending
        // wrap.
        model.row = 1 + below(model.height - 1);
        model.column = 1 + below(model.width + 1);
    }

    void scroll_region() {
        Model& model = session.model;
        int top = 1 + below(model.height);
        // For 25 rows and top 20 this gives 20 to 25, so a region can be a single row and can take
        // in the last row, which new_line never scrolls.
        int bottom = top + below(model.height - top + 1);
        model.scroll_rows(top, bottom, 1 + below(bottom - top + 1));
    }

    // A hint that says rows scrolled when they did not: the cells are the truth.
    void wrong_hint() {
        Model& model = session.model;
        int top = 1 + below(model.height - 1);
        model.scroll = {top, model.height - 1, 1 + below(3)};
    }

    void resize() {
        const auto& size = sizes[below(std::size(sizes))];
        // The emulator changes size first, as a real terminal does before the program hears of it.
        // The text drawn next spoils the screen, so a renderer that trusted its old picture would
        // fail the next check.
        session.emulator.resize(size[0], size[1]);
        // ESC 7 and ESC 8 save and restore the cursor around the drawing. The literals are split
        // because a hex escape takes all the hex digits that follow, and 7 or 8 would become part
        // of it.
        session.emulator.feed(
            "\x1b"
            "7\x1b[H\x1b[2Jafter the resize\x1b"
            "8");
        renderer_resize(session.renderer, size[0], size[1]);
        // Both renderers must hear of the same events, or their bytes would differ for reasons
        // that have nothing to do with spans.
        if (whole != nullptr) renderer_resize(*whole, size[0], size[1]);
    }

    // The program was stopped: the terminal got its modes back and the shell drew on it.
    void stop_and_continue() {
        session.emulator.feed(renderer_restore_bytes(session.renderer, session.model.frame()));
        // The shell leaves a scroll region behind only on a terminal that has one.
        if (session.renderer.traits.scroll_region) session.emulator.feed("\x1b[3;10r");
        // Leaves another pen, another cursor position, foreign text and a visible cursor. The
        // model does not change, so the next frame has to put all of it right.
        session.emulator.feed("\x1b[0;33;41m\x1b[5;5H$ fg\r\nzorble\x1b[?25h");
        renderer_given_back(session.renderer);
        if (whole != nullptr) renderer_given_back(*whole);
    }

    // A span wider than what changed: the cells are the truth.
    void wide_span() {
        Model& model = session.model;
        int first = 1 + below(model.width);
        // The span stays within the row, from first to at most the width. It has an effect only
        // where the model reports its changes; otherwise the frame leaves it out.
        model.mark_changed(1 + below(model.height), first, first + below(model.width - first + 1));
    }

    void step() {
        Model& model = session.model;
        // Of the 20 equally likely values, 11 to 19 fall to the default, so nearly half the steps
        // write text. A resize or a stop comes about once in 80 steps, as each needs a second
        // draw.
        switch (below(20)) {
            case 0:
                model.attribute = static_cast<std::uint8_t>(below(256));
                break;
            case 1:
                model.clear();
                break;
            case 2:
                move_cursor();
                break;
            case 3:
                model.cursor = static_cast<CursorShape>(below(3));
                break;
            case 4:
                scroll_region();
                break;
            case 5:
                wrong_hint();
                break;
            case 6:
                if (one_in(4)) resize();
                break;
            case 7:
                if (one_in(4)) stop_and_continue();
                break;
            case 10:
                wide_span();
                break;
            case 8:
            case 9:
                for (int lines = 1 + below(4); lines > 0; --lines)
                    model.new_line();
                break;
            default:
                write_text();
                break;
        }
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HistoryCase.
void PrintTo(const HistoryCase& c, std::ostream* out) {
    *out << c.name;
}

class RandomHistory : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(RandomHistory, EmulatorShowsEveryFrame) {
    const HistoryCase& test = GetParam();
    for (unsigned seed = 1; seed <= 8; ++seed) {
        Session session(test.traits, Model(test.model_width, test.model_height));
        History history{std::mt19937(seed), session};
        for (int step = 1; step <= 300; ++step) {
            history.step();
            // About half the steps draw no frame, so changes, scrolls and clears pile up and reach
            // the renderer together.
            if (history.one_in(2)) continue;
            std::string bytes = session.frame();
            ASSERT_TRUE(only_expected_controls(bytes, test.traits.utf8))
                << "seed " << seed << ", step " << step;
            ASSERT_TRUE(shows(session)) << "seed " << seed << ", step " << step;
        }
        session.final();
        // Only the cells are compared: the terminal has its cursor back by now, and it must be
        // visible even if the model's is hidden.
        ASSERT_TRUE(shows_cells(session.emulator, session.model.frame(), session.renderer))
            << "seed " << seed << " at the end";
        EXPECT_TRUE(session.emulator.cursor_visible);
    }
}

// A model that says which columns of each row changed gets the very bytes of a whole
// compare, and the restore bytes kept ready are those made from the whole frame.
TEST_P(RandomHistory, ChangedSpansDrawWhatAWholeCompareDraws) {
    const HistoryCase& test = GetParam();
    for (unsigned seed = 1; seed <= 8; ++seed) {
        Session session(test.traits, Model(test.model_width, test.model_height));
        session.model.reports_changes = true;
        Renderer whole;
        std::string setup;
        // The second renderer starts from the same model. Its setup bytes are not fed, since the
        // session has already fed its own.
        renderer_start(whole, test.traits, session.model.frame(), setup);
        History history{std::mt19937(seed), session, &whole};
        for (int step = 1; step <= 300; ++step) {
            history.step();
            if (history.one_in(2)) continue;
            // The frame without spans has to be rendered before session.frame(), which resets the
            // scroll hint, the clear and the spans that both renderers must be given.
            Frame without_spans = session.model.frame();
            without_spans.changed = {};
            std::string expected;
            render_frame(whole, without_spans, expected);
            std::string bytes = session.frame();
            ASSERT_EQ(bytes, expected) << "seed " << seed << ", step " << step;
            ASSERT_TRUE(shows(session)) << "seed " << seed << ", step " << step;
            // The kept bytes must match after each frame, not only at the end, because a stop can
            // come at any step.
            ASSERT_EQ(session.renderer.restore,
                      renderer_restore_bytes(session.renderer, session.model.frame()))
                << "seed " << seed << ", step " << step;
        }
        std::string expected;
        // Made before session.final() for the same reason: that call resets the scroll hint and
        // the clear.
        render_final(whole, session.model.frame(), expected);
        EXPECT_EQ(session.final(), expected) << "seed " << seed << " at the end";
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Empty braces take the default traits, and designated fields have to follow
// their order in TerminalTraits.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RandomHistory,
    ::testing::Values(
        HistoryCase{"xterm", {.bce = true}}, HistoryCase{"without_bce", {.bce = false}},
        HistoryCase{"not_utf8", {.utf8 = false}},
        HistoryCase{"linux_console", {.linux_console = true, .erase_keeps_bold = false}},
        HistoryCase{"rows_24", {.rows = 24}},
        HistoryCase{"larger_terminal", {.rows = 30, .columns = 100}},
        HistoryCase{"smaller_terminal", {.bce = false, .rows = 20, .columns = 60}},
        HistoryCase{"model_40_columns", {}, 40, 25}, HistoryCase{"model_43_rows", {}, 80, 43},
        HistoryCase{"direct_colour", {.direct_colour = true}},
        HistoryCase{"direct_colour_without_bce", {.bce = false, .direct_colour = true}},
        HistoryCase{"cursor_in_cell", {.cursor_colour = false, .cursor_in_cell = true}},
        HistoryCase{"cursor_in_cell_smaller_terminal",
                    {.rows = 20, .columns = 60, .cursor_colour = false, .cursor_in_cell = true}},
        HistoryCase{"entry_without_rmam_csr_hpa_indn",
                    {.autowrap_off = false,
                     .scroll_region = false,
                     .moves_to_column = false,
                     .scrolls_by_count = false}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zorble
