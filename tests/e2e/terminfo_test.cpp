// Background-colour erase from the terminal's terminfo entry, which outranks what its TERM
// name would suggest: entries compiled with tic into a terminfo folder of the test's own.
// A corrupt compiled entry is read as far as it goes and ends nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/terminfo_entries.h"
#include "e2e/zorble_session.h"

namespace zorble {
namespace {

// An xterm name whose entry lacks bce, and a name of no known family whose entry has it;
// one with extended flags, made corrupt below.
constexpr std::string_view entries =
    "xterm-zorble-nobce|xterm without background-colour erase,\n"
    "\tbce@, use=xterm-256color,\n"
    "zorble-bce|a terminal of no known name with background-colour erase,\n"
    "\tbce, use=xterm-256color,\n"
    "xterm-zorble-corrupt|an xterm whose extended part is made corrupt,\n"
    "\tTc, RGB, use=xterm-256color,\n";

class Terminfo : public TerminfoEntries {
  protected:
    Terminfo() : TerminfoEntries(entries) {}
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

// The compiled entry's header, and the little-endian 16-bit number at a place in it.
int number_at(const std::string& entry, std::size_t at) {
    return static_cast<unsigned char>(entry[at]) | static_cast<unsigned char>(entry[at + 1]) << 8;
}

// Where the entry's extended part starts (its header of five numbers), or 0 when it has none.
std::size_t extended_part(const std::string& entry, int& number_size) {
    if (entry.size() < 12) return 0;
    number_size = number_at(entry, 0) == 01036 ? 4 : 2;
    std::size_t at = 12 + number_at(entry, 2) + number_at(entry, 4);
    at += at % 2;
    at += number_at(entry, 6) * number_size + number_at(entry, 8) * 2 + number_at(entry, 10);
    at += at % 2;
    return at + 10 <= entry.size() ? at : 0;
}

// Points the names of the entry's extended flags past the end of its string table: the
// terminal library then reads the entry with those names missing (null).
bool drop_extended_flag_names(std::string& entry) {
    int number_size = 2;
    std::size_t at = extended_part(entry, number_size);
    if (at == 0) return false;
    const int flags = number_at(entry, at);
    const int numbers = number_at(entry, at + 2);
    const int strings = number_at(entry, at + 4);
    at += 10 + flags + flags % 2 + numbers * number_size + strings * 2;  // to the names
    if (flags == 0 || at + flags * 2 > entry.size()) return false;
    for (int flag = 0; flag < flags; ++flag)
        entry.replace(at + flag * 2, 2, "\xff\x7f");
    return true;
}

// An extended part with no capabilities and so no names, but a table of strings: the
// library frees that table twice when the entry is let go.
bool leave_extended_strings_without_names(std::string& entry) {
    int number_size = 2;
    std::size_t at = extended_part(entry, number_size);
    if (at == 0) return false;
    entry.resize(at);
    entry += std::string("\0\0\0\0\0\0\x02\0\x02\0", 10) + std::string("x\0", 2);
    return true;
}

TEST_F(Terminfo, ACorruptEntryIsReadAsFarAsItGoes) {
    const std::pair<const char*, bool (*)(std::string&)> corruptions[] = {
        {"names of the extended flags missing", drop_extended_flag_names},
        {"extended strings without names", leave_extended_strings_without_names},
    };
    const std::string path = folder_ + "/x/xterm-zorble-corrupt";
    std::string entry;
    {
        std::ifstream file(path, std::ios::binary);
        entry.assign(std::istreambuf_iterator<char>(file), {});
    }
    for (const auto& [name, corrupt] : corruptions) {
        SCOPED_TRACE(name);
        std::string corrupted = entry;
        ASSERT_TRUE(corrupt(corrupted)) << "no extended part in " << path;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << corrupted;
        SessionOptions options = program_on_terminal();
        options.term = "xterm-zorble-corrupt";
        options.environment = {"TERMINFO=" + folder_};
        PtySession session(options);
        ASSERT_TRUE(wait_for_entry(session));
        ASSERT_TRUE(session.type("HeLLo"));
        ASSERT_TRUE(enter_and_wait_for_end(session));
        expect_hello_screen(session);
    }
}

}  // namespace
}  // namespace zorble
