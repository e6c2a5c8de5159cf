// The renderer's cursor moves: the cheapest bytes from where the terminal's cursor is to a
// cell (absolute, along the row, CR, CR LF, or the cells between written again), and the
// move to the fresh row at the end.
#include "platform/terminal/renderer_parts.h"

namespace zorble::rendering {
namespace {

constexpr std::string_view fresh_line = "\r\n";
// Rewriting more cells than this to move across them is never the cheapest move.
constexpr int longest_rewrite = 8;

// Bytes that draw the cells from..to-1 of a row again as they are, to move the cursor
// across them; -1 when that would change how one of them looks.
int rewrite_cost(const Renderer& renderer, const Frame& frame, int row, int from, int to) {
    if (to - from > longest_rewrite || to - 1 > renderer.shown_columns) return -1;
    int cost = 0;
    for (int column = from; column < to; ++column) {
        const ShownCell& shown = shown_at(renderer, row, column);
        Cell wanted = model_at(renderer, frame, row, column);
        if (shown.knowledge != CellKnowledge::drawn || !looks_same(renderer, shown, wanted) ||
            !pen_fits(renderer, wanted)) {
            return -1;
        }
        cost += static_cast<int>(renderer.glyphs.bytes[wanted.code].size());
    }
    return cost;
}

// One way of moving the cursor: control bytes, then optionally rewriting the cells from
// rewrite_from up to the target column.
struct Move {
    std::string bytes;
    int rewrite_from = 0;
    int cost = 0;
};

// From (row, from) to (row, column), after the bytes of a move that got there.
Move along_row(const Renderer& renderer, const Frame& frame, std::string bytes, int row, int from,
               int column) {
    if (from > column) {
        bytes += from - column == 1 ? std::string("\b") : csi(from - column, 'D');
        return {bytes, 0, static_cast<int>(bytes.size())};
    }
    if (from == column) return {bytes, 0, static_cast<int>(bytes.size())};
    std::string forward = csi(column - from, 'C');
    int rewrite = rewrite_cost(renderer, frame, row, from, column);
    if (rewrite >= 0 && rewrite <= static_cast<int>(forward.size())) {
        return {bytes, from, static_cast<int>(bytes.size()) + rewrite};
    }
    bytes += forward;
    return {bytes, 0, static_cast<int>(bytes.size())};
}

void keep_cheaper(Move& best, Move candidate) {
    if (candidate.cost < best.cost) best = std::move(candidate);
}

Move cheapest_move(const Renderer& renderer, const Frame& frame, int row, int column) {
    std::string absolute = cursor_position(row, column);
    Move best{absolute, 0, static_cast<int>(absolute.size())};
    if (renderer.cursor_row == row) {
        if (renderer.cursor_column > 0) {
            keep_cheaper(best, along_row(renderer, frame, "", row, renderer.cursor_column, column));
        }
        keep_cheaper(best, along_row(renderer, frame, "\r", row, 1, column));
        if (renderer.traits.moves_to_column) {
            std::string to_column = csi(column, 'G');
            keep_cheaper(best, {to_column, 0, static_cast<int>(to_column.size())});
        }
    } else if (renderer.cursor_row > 0 && row == renderer.cursor_row + 1 &&
               line_feed_safe(renderer, renderer.cursor_row)) {
        keep_cheaper(best, along_row(renderer, frame, "\r\n", row, 1, column));
    }
    return best;
}

}  // namespace

bool line_feed_safe(const Renderer& renderer, int row) {
    return renderer.region_top > 0 && row != renderer.region_bottom && row < renderer.traits.rows;
}

std::string cursor_position(int row, int column) {
    std::string sequence = "\x1b[";
    if (row != 1 || column != 1) append_number(sequence, row);
    if (column != 1) {
        sequence += ';';
        append_number(sequence, column);
    }
    sequence += 'H';
    return sequence;
}

void move_to(Renderer& renderer, const Frame& frame, int row, int column, std::string& out) {
    if (renderer.cursor_row == row && renderer.cursor_column == column) return;
    Move best = cheapest_move(renderer, frame, row, column);
    out += best.bytes;
    renderer.cursor_row = row;
    if (best.rewrite_from > 0) {
        renderer.cursor_column = best.rewrite_from;
        for (int from = best.rewrite_from; from < column; ++from) {
            write_cell(renderer, row, from, model_at(renderer, frame, row, from), out);
        }
    }
    renderer.cursor_column = column;
}

// A line feed is sent only where it scrolls the terminal (from its bottom row), or where it
// scrolls nothing even on a terminal that kept the program's scroll region.
std::string fresh_line_move(const Renderer& renderer, int row, int cursor_row, int cursor_column) {
    int last = renderer.traits.rows;
    if (row > last) {
        std::string move = cursor_row == last ? "" : cursor_position(last, 1);
        return move + std::string(fresh_line);
    }
    if (cursor_row == row) return cursor_column == 1 ? "" : "\r";
    if (cursor_row == row - 1 && line_feed_safe(renderer, cursor_row))
        return std::string(fresh_line);
    return cursor_position(row, 1);
}

}  // namespace zorble::rendering
