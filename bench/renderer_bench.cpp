// Bytes and time per flush of the renderer: a typed key, a paste, a scroll of the text
// view, a full redraw. The bytes counter is the average per flush.
#include <benchmark/benchmark.h>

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

    Cell& at(int cell_row, int cell_column) {
        return cells[(cell_row - 1) * width + cell_column - 1];
    }

    Frame frame() const {
        return {width, height, cells.data(), row, column, CursorShape::overwrite, scroll};
    }

    void write(std::string_view text) {
        for (char c : text)
            at(row, column++) = {static_cast<std::uint8_t>(c), 15};
    }

    // Rows 1 to 24 up by one, a new line of text at the bottom of them.
    void scroll_view(std::string_view line) {
        for (int moved = 1; moved < height - 1; ++moved) {
            std::copy_n(&at(moved + 1, 1), width, &at(moved, 1));
        }
        std::fill_n(&at(height - 1, 1), width, Cell{32, 15});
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

    Bench() {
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
    }

    void report(benchmark::State& state) {
        state.counters["bytes"] =
            benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    }
};

// Keys typed one per flush over rows 2 to 24, again and again with the next letter.
void type_keys(benchmark::State& state, int keys_per_flush) {
    Bench bench;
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
BENCHMARK(BM_TypedKey);

void BM_Paste30(benchmark::State& state) {
    type_keys(state, 30);
}
BENCHMARK(BM_Paste30);

void BM_ViewScroll(benchmark::State& state) {
    Bench bench;
    bench.bytes = 0;
    int line = 0;
    for (auto _ : state) {
        bench.screen.scroll_view(line++ % 2 == 0 ? "Redo from start" : prompt);
        bench.flush();
    }
    bench.report(state);
}
BENCHMARK(BM_ViewScroll);

void BM_FullRedraw(benchmark::State& state) {
    Bench bench;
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
BENCHMARK(BM_FullRedraw);

}  // namespace
}  // namespace zorble
