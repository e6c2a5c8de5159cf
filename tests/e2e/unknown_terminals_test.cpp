// A terminal of no known family gets what its terminfo entry says and no more: entries
// compiled with tic into a terminfo folder of the test's own, each lacking what a terminal
// may lack. The program's screen comes out right on each, with none of the missing
// capabilities' sequences, and no question the entry gives no reason to ask.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/terminfo_entries.h"
#include "e2e/zorble_session.h"

namespace zorble {
namespace {

constexpr std::string_view entries =
    "zorble-wraps|autowrap that cannot be turned off,\n"
    "\trmam@, smam@, bce@, use=xterm-256color,\n"
    "zorble-no-region|no scroll region,\n"
    "\tcsr@, use=xterm-256color,\n"
    "zorble-mono|no colours,\n"
    "\tcolors@, pairs@, setaf@, setab@, setf@, setb@, op@, use=xterm-256color,\n"
    "zorble-silent|no way told to ask where the cursor is,\n"
    "\tu7@, use=xterm-256color,\n"
    "zorble-plain|cursor addressing and little else,\n"
    "\tam, cols#80, lines#25, bel=^G, clear=\\E[H\\E[2J, cr=\\r, cub1=^H, cud1=\\n,\n"
    "\tcuf1=\\E[C, cup=\\E[%i%p1%d;%p2%dH, cuu1=\\E[A, ed=\\E[J, el=\\E[K, home=\\E[H,\n"
    "\tind=\\n, sgr0=\\E[m, bold=\\E[1m, blink=\\E[5m, rev=\\E[7m, smul=\\E[4m,\n";

class UnknownTerminals : public TerminfoEntries {
  protected:
    UnknownTerminals() : TerminfoEntries(entries) {}
};

// The questions a known xterm is asked, none of which an unknown terminal is.
const char* const more_questions[] = {"\x1bP$q q\x1b\\", "\x1b[?u", "\x1b]12;?"};

// A colour of the 16, the cursor's colour.
constexpr const char* colours = ";(3|4|9|10)[0-9]m|38;|48;|\x1b\\]12";

TEST_F(UnknownTerminals, GetWhatTheirEntrySaysAndNoMore) {
    struct Case {
        const char* term;
        const char* never;  // a pattern of what must never be sent
        bool colour;
        bool asked_position;
        // Without bce every cell is painted; where autowrap stays on, the last through an
        // insert (as ncurses writes it), or not at all without one.
        enum { erased, painted, last_left_alone } cells;
    };
    const Case cases[] = {
        {"zorble-wraps", "\x1b\\[\\?7[lh]", true, true, Case::painted},
        {"zorble-no-region", "\x1b\\[[0-9;]*r", true, true, Case::erased},
        {"zorble-mono", colours, false, true, Case::erased},
        {"zorble-silent", "\x1b\\[6n", true, false, Case::erased},
        {"zorble-plain", "\x1b\\[\\?7[lh]|\x1b\\[[0-9;]*[rGSXJK@]|\x1b\\[6n|38;|48;", false, false,
         Case::last_left_alone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        SessionOptions options = program_on_terminal();
        options.term = c.term;
        options.environment = {"TERMINFO=" + folder_};
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        const std::string& bytes = session.received();
        EXPECT_FALSE(std::regex_search(bytes, std::regex(c.never))) << printable(bytes);
        if (!c.colour) {
            EXPECT_FALSE(std::regex_search(bytes, std::regex(colours))) << printable(bytes);
        }
        for (const char* question : more_questions) {
            EXPECT_EQ(bytes.find(question), std::string::npos) << printable(question);
        }
        EXPECT_EQ(bytes.find("\x1b[6n") != std::string::npos, c.asked_position);
        // The screen as the program left it, nothing scrolled away.
        EXPECT_TRUE(session.row_reads(1, entry_row("HeLLo")));
        EXPECT_TRUE(session.row_reads(8, word_row(38, "OllEh")));
        if (c.colour) {
            expect_colours(session, 8, 38, 42, 4, true);
        } else {
            EXPECT_TRUE(session.cell(8, 38).blink);
            EXPECT_EQ(session.cell(8, 38).foreground, default_colour);
        }
        if (c.cells != Case::erased) {
            EXPECT_EQ(session.cell(25, 80).painted, c.cells == Case::painted);
            EXPECT_TRUE(session.cell(25, 79).painted);
            EXPECT_TRUE(session.cell(24, 80).painted);
        }
        if (c.cells == Case::painted) expect_black_background(session);
        EXPECT_EQ(session.cursor().row, 9);
        EXPECT_EQ(session.cursor().column, 1);
        expect_clean_end(session);
    }
}

}  // namespace
}  // namespace zorble
