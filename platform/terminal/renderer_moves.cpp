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

int digits(int number) {
    int count = 1;
    for (; number >= 10; number /= 10)
        ++count;
    return count;
}

// The length of csi(number, final).
int csi_length(int number) {
    return 3 + (number != 1 ? digits(number) : 0);
}

// The length of cursor_position(row, column).
int position_length(int row, int column) {
    int length = 3;
    if (row != 1 || column != 1) length += digits(row);
    if (column != 1) length += 1 + digits(column);
    return length;
}

// One way of moving the cursor, costed before any byte is made: a prefix (none, CR or
// CR LF) and a move along the row from a column, or rewriting the cells from rewrite_from
// up to the target column; or an absolute move, or one to the column.
enum class MoveKind : std::uint8_t { absolute, along_row, to_column };

struct Move {
    MoveKind kind = MoveKind::absolute;
    std::string_view prefix;
    int from = 0;
    int rewrite_from = 0;
    int cost = 0;
};

// From (row, from) to (row, column), after the prefix of a move that got there.
Move along_row(const Renderer& renderer, const Frame& frame, std::string_view prefix, int row,
               int from, int column) {
    Move move{MoveKind::along_row, prefix, from, 0, static_cast<int>(prefix.size())};
    if (from > column) {
        move.cost += from - column == 1 ? 1 : csi_length(from - column);
    } else if (from < column) {
        int forward = csi_length(column - from);
        int rewrite = rewrite_cost(renderer, frame, row, from, column);
        bool rewrites = rewrite >= 0 && rewrite <= forward;
        move.rewrite_from = rewrites ? from : 0;
        move.cost += rewrites ? rewrite : forward;
    }
    return move;
}

void keep_cheaper(Move& best, const Move& candidate) {
    if (candidate.cost < best.cost) best = candidate;
}

// The first of the cheapest moves, in the order absolute, along the row from the cursor,
// CR and along, to the column, CR LF and along.
Move cheapest_move(const Renderer& renderer, const Frame& frame, int row, int column) {
    bool on_row = renderer.cursor_row == row;
    bool column_known = renderer.cursor_column > 0;
    Move along;
    if (on_row && column_known) {
        along = along_row(renderer, frame, "", row, renderer.cursor_column, column);
        if (along.cost <= 1) return along;  // an absolute move costs more; none costs less
    }
    Move best{MoveKind::absolute, "", 0, 0, position_length(row, column)};
    if (on_row) {
        if (column_known) keep_cheaper(best, along);
        keep_cheaper(best, along_row(renderer, frame, "\r", row, 1, column));
        if (renderer.traits.moves_to_column) {
            keep_cheaper(best, {MoveKind::to_column, "", 0, 0, csi_length(column)});
        }
    } else if (renderer.cursor_row > 0 && row == renderer.cursor_row + 1 &&
               line_feed_safe(renderer, renderer.cursor_row)) {
        keep_cheaper(best, along_row(renderer, frame, "\r\n", row, 1, column));
    }
    return best;
}

void append_move(const Move& move, int row, int column, std::string& out) {
    switch (move.kind) {
        case MoveKind::absolute:
            out += cursor_position(row, column);
            return;
        case MoveKind::to_column:
            out += csi(column, 'G');
            return;
        case MoveKind::along_row:
            break;
    }
    out += move.prefix;
    if (move.from > column) {
        if (move.from - column == 1) {
            out += '\b';
        } else {
            out += csi(move.from - column, 'D');
        }
    } else if (move.from < column && move.rewrite_from == 0) {
        out += csi(column - move.from, 'C');
    }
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

void move_cursor(Renderer& renderer, const Frame& frame, int row, int column, std::string& out) {
    Move best = cheapest_move(renderer, frame, row, column);
    append_move(best, row, column, out);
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
    if (cursor_row > 0 && cursor_row == row - 1 && line_feed_safe(renderer, cursor_row))
        return std::string(fresh_line);
    return cursor_position(row, 1);
}

}  // namespace zorble::rendering
