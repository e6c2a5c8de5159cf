// Bytes and time per flush of the renderer: a typed key, a paste, a scroll of the text
// view, a full redraw, each with the frame saying which columns changed (spans:1, as the
// screen model makes them) and without (spans:0, every row compared). The bytes counter is
// the average per flush.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/renderer.h"

namespace zorble {
namespace {

constexpr std::string_view prompt = "What is the word you would like written backwards? ";
constexpr int width = 80;
constexpr int height = 25;

// The screen as the program keeps it: bright white on black, the prompt on row 1, the
// cursor waiting for a key.
struct Screen {
    std::vector<Cell> cells = std::vector<Cell>(width * height, Cell{32, 15});
    int row = 1;
    int column = 1;
    ScrollHint scroll;
    bool reports_changes = true;
    std::vector<RowSpan> changed = std::vector<RowSpan>(height);
    int changed_top = 0;
    int changed_bottom = 0;

    Cell& at(int cell_row, int cell_column) {
        return cells[(cell_row - 1) * width + cell_column - 1];
    }

    Frame frame() const {
        FrameChanges changes;
        if (reports_changes) changes = {changed.data(), changed_top, changed_bottom};
        return {width,  height, cells.data(), row, column, CursorShape::overwrite,
                scroll, -1,     changes};
    }

    void mark(int changed_row, int first, int last) {
        RowSpan& span = changed[changed_row - 1];
        if (span.first == 0 || first < span.first) span.first = static_cast<std::int16_t>(first);
        span.last = std::max(span.last, static_cast<std::int16_t>(last));
        if (changed_top == 0 || changed_row < changed_top) changed_top = changed_row;
        changed_bottom = std::max(changed_bottom, changed_row);
    }

    void forget_changes() {
        std::fill(changed.begin(), changed.end(), RowSpan{});
        changed_top = 0;
        changed_bottom = 0;
    }

    void write(std::string_view text) {
        for (char c : text) {
            mark(row, column, column);
            at(row, column++) = {static_cast<std::uint8_t>(c), 15};
        }
    }

    // Rows 1 to 24 up by one, a new line of text at the bottom of them.
    void scroll_view(std::string_view line) {
        for (int moved = 1; moved < height - 1; ++moved) {
            std::copy_n(&at(moved + 1, 1), width, &at(moved, 1));
        }
        std::fill_n(&at(height - 1, 1), width, Cell{32, 15});
        for (int moved = 1; moved < height; ++moved)
            mark(moved, 1, width);
        scroll = {1, height - 1, 1};
        row = height - 1;
        column = 1;
        write(line);
    }
};

struct Bench {
    Screen screen;
    Renderer renderer;
    std::string out;
    long long bytes = 0;

    explicit Bench(const benchmark::State& state) {
        screen.reports_changes = state.range(0) != 0;
        renderer_start(renderer, TerminalTraits{}, screen.frame(), out);
        screen.write(prompt);
        flush();
    }

    void flush() {
        out.clear();
        render_frame(renderer, screen.frame(), out);
        benchmark::DoNotOptimize(out.data());
        bytes += static_cast<long long>(out.size());
        screen.scroll = {};
        screen.forget_changes();
    }

    void report(benchmark::State& state) {
        state.counters["bytes"] =
            benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    }
};

// Keys typed one per flush over rows 2 to 24, again and again with the next letter.
void type_keys(benchmark::State& state, int keys_per_flush) {
    Bench bench(state);
    bench.screen.row = 2;
    bench.screen.column = 1;
    char letter = 'a';
    bench.bytes = 0;
    for (auto _ : state) {
        for (int key = 0; key < keys_per_flush; ++key) {
            if (bench.screen.column > width) {
                bench.screen.column = 1;
                if (++bench.screen.row == height) {
                    bench.screen.row = 2;
                    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
                }
            }
            bench.screen.write(std::string_view(&letter, 1));
        }
        bench.flush();
    }
    bench.report(state);
}

void BM_TypedKey(benchmark::State& state) {
    type_keys(state, 1);
}
BENCHMARK(BM_TypedKey)->ArgName("spans")->Arg(0)->Arg(1);

void BM_Paste30(benchmark::State& state) {
    type_keys(state, 30);
}
BENCHMARK(BM_Paste30)->ArgName("spans")->Arg(0)->Arg(1);

void BM_ViewScroll(benchmark::State& state) {
    Bench bench(state);
    bench.bytes = 0;
    int line = 0;
    for (auto _ : state) {
        bench.screen.scroll_view(line++ % 2 == 0 ? "Redo from start" : prompt);
        bench.flush();
    }
    bench.report(state);
}
BENCHMARK(BM_ViewScroll)->ArgName("spans")->Arg(0)->Arg(1);

void BM_FullRedraw(benchmark::State& state) {
    Bench bench(state);
    for (int line = 0; line < 24; ++line) {
        bench.screen.scroll_view(line % 2 == 0 ? "Redo from start" : prompt);
    }
    bench.flush();
    bench.bytes = 0;
    for (auto _ : state) {
        renderer_invalidate(bench.renderer);
        bench.flush();
    }
    bench.report(state);
}
BENCHMARK(BM_FullRedraw)->ArgName("spans")->Arg(0)->Arg(1);

}  // namespace
}  // namespace zorble
