/*
 * Checks how a terminal's TERM, environment variables and terminfo facts become a family name and
 * a set of TerminalTraits. A test builds a TerminalSurroundings from literals, mostly through
 * surroundings(), and hands it to profile_family or profile_traits. Where the terminal's replies
 * matter, the traits then go through profile_take_answers, which alters them in place and so has
 * to run second. Two parameterised suites turn each table row into a named test of its own; the
 * other tables are local to a test and walked in a loop.
 */
#include "platform/terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace zorble {
namespace {

using Environment = std::vector<std::pair<std::string_view, std::string_view>>;

// The defaults describe a terminal that sets no marker and has no terminfo entry. A missing entry
// (nullopt) is not the same as an entry with default facts: the first leaves the family to decide,
// the second is taken as what terminfo says.
TerminalSurroundings surroundings(std::string_view term, Environment environment = {},
                                  std::optional<TerminfoFacts> terminfo = std::nullopt) {
    // The parameter is taken by value, so adding LANG leaves the caller's row as it was. Rows
    // passed through here must not set LANG themselves, or the list would hold it twice; the
    // codeset test therefore builds its surroundings by hand.
    environment.emplace_back("LANG", "en_US.UTF-8");
    return {.term = term, .environment = environment, .terminfo = terminfo};
}

// What a family is taken for, by TERM and by the markers terminals set; multiplexers before
// the terminals whose markers they pass on.
struct FamilyCase {
    // Becomes the last part of the generated test's name, so it has to be unique within the suite
    // and made of letters, digits and underscores only. GoogleTest aborts the run on a name that
    // breaks this.
    const char* name;
    std::string_view term;
    Environment environment;
    // The expected name is compared as text. A terminal with a TERM but no known family gives
    // "other", while an empty TERM gives "none".
    std::string_view family;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FamilyCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const FamilyCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ProfileFamilies, AreRecognisedByTermAndMarkers) {
    const FamilyCase& c = GetParam();
    EXPECT_EQ(profile_family(surroundings(c.term, c.environment)), c.family);
}

// Several rows come in pairs that pin down one decision. With TMUX and VIM_TERMINAL both set, TERM
// decides: "tmux-256color" gives tmux and "xterm-256color" gives vim. Case counts, as "Eterm" is
// eterm but "eterm" is emacs. A shared prefix is not enough, as "stterm" is not st. INSIDE_EMACS
// does not make a terminal emacs by itself: with TERM "dumb" the answer is dumb, and with "vterm"
// as its value it is xterm.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ProfileFamilies,
    ::testing::Values(
        FamilyCase{"xterm", "xterm-256color", {}, "xterm"},
        FamilyCase{
            "xterm_by_its_version", "xterm-256color", {{"XTERM_VERSION", "XTerm(379)"}}, "xterm"},
        FamilyCase{"gnome_terminal", "xterm-256color", {{"VTE_VERSION", "7006"}}, "vte"},
        FamilyCase{"konsole", "xterm-256color", {{"KONSOLE_VERSION", "221202"}}, "konsole"},
        FamilyCase{"mlterm_as_xterm", "xterm", {{"MLTERM", "3.9.3"}}, "mlterm"},
        FamilyCase{"kitty", "xterm-kitty", {}, "kitty"},
        FamilyCase{"urxvt", "rxvt-unicode-256color", {}, "rxvt"},
        FamilyCase{"st", "st-256color", {}, "st"},
        FamilyCase{"stterm_is_no_st", "stterm", {}, "other"},
        FamilyCase{"tmux_as_screen_inside_vte",
                   "screen",
                   {{"TMUX", "/tmp/t,1,0"}, {"VTE_VERSION", "7006"}},
                   "tmux"},
        FamilyCase{"tmux", "tmux-256color", {}, "tmux"},
        FamilyCase{"gnu_screen", "screen.xterm-256color", {{"STY", "1.pts"}}, "screen"},
        FamilyCase{"gnu_screen_by_term", "screen-256color", {}, "screen"},
        FamilyCase{"linux_console", "linux", {}, "linux"}, FamilyCase{"dumb", "dumb", {}, "dumb"},
        FamilyCase{"no_term", "", {}, "none"}, FamilyCase{"unknown", "zorble-unknown", {}, "other"},
        // The terminals inside editors, by their marker and the TERM they set; a multiplexer
        // inside them is the multiplexer, and the editor inside a multiplexer the editor.
        FamilyCase{"vim", "xterm", {{"VIM_TERMINAL", "900"}}, "vim"},
        FamilyCase{"vim_inside_tmux",
                   "xterm-256color",
                   {{"TMUX", "/tmp/t,1,0"}, {"VIM_TERMINAL", "900"}},
                   "vim"},
        FamilyCase{"tmux_inside_vim",
                   "tmux-256color",
                   {{"TMUX", "/tmp/t,1,0"}, {"VIM_TERMINAL", "900"}},
                   "tmux"},
        FamilyCase{"neovim", "xterm-256color", {{"NVIM", "/tmp/nvim/0"}}, "neovim"},
        FamilyCase{
            "older_neovim", "xterm-256color", {{"NVIM_LISTEN_ADDRESS", "/tmp/nvim/0"}}, "neovim"},
        FamilyCase{"emacs_ansi_term", "eterm-color", {{"INSIDE_EMACS", "28.2,term:0.96"}}, "emacs"},
        FamilyCase{"emacs_term", "eterm", {}, "emacs"},
        FamilyCase{"emacs_shell", "dumb", {{"INSIDE_EMACS", "28.2,comint"}}, "dumb"},
        FamilyCase{
            "emacs_vterm_is_its_libvterm", "xterm-256color", {{"INSIDE_EMACS", "vterm"}}, "xterm"},
        FamilyCase{"eterm_by_term", "Eterm", {}, "eterm"},
        FamilyCase{"eterm_by_its_version", "xterm", {{"ETERM_VERSION", "0.9.6"}}, "eterm"}),
    [](const auto& test) { return std::string(test.param.name); });

// The codeset is that of the first locale variable set, from its name, or where the name
// holds none, as the C library told it; the 8-bit sets with a table of their own by name.
TEST(Profile, CodesetFromTheFirstLocaleVariableThatIsSet) {
    struct Case {
        Environment locale;
        std::string told;  // what the C library tells for a name without a codeset
        bool utf8;
        // UTF-8 is told by the flag above and not by this field, which is then expected to be
        // ascii. The same ascii is expected for a codeset without a table, such as EUC-JP, so the
        // two fields only make sense together.
        Codeset codeset;
    };
    using enum Codeset;
    // Rows list their variables in order of precedence: LC_ALL, LC_CTYPE, LANG. An LC_ALL of "C"
    // ends the search, so the UTF-8 in the two after it is not seen and the result is ascii. An
    // empty LC_ALL counts as unset, so the search goes on to LC_CTYPE "C.UTF-8" and gives UTF-8.
    // The part after "@" is no part of the codeset, and a bare "UTF-8" without a language or a dot
    // is accepted as one.
    const Case cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, "", true, ascii},
        {{{"LANG", "de_DE.utf8@euro"}}, "", true, ascii},
        {{{"LANG", "en_GB.Utf-8"}}, "", true, ascii},
        {{{"LANG", "en_US.ISO-8859-1"}}, "", false, latin1},
        {{{"LANG", "fr_FR.ISO8859-15@euro"}}, "", false, latin9},
        {{{"LANG", "ru_RU.KOI8-R"}}, "", false, koi8r},
        {{{"LANG", "en_US.CP437"}}, "", false, cp437},
        {{{"LANG", "ja_JP.EUC-JP"}}, "", false, ascii},
        {{{"LANG", "en_US"}}, "", false, ascii},
        {{{"LANG", "en_US"}}, "ISO-8859-1", false, latin1},
        {{{"LANG", "de_DE@euro"}}, "ISO-8859-15", false, latin9},
        {{{"LANG", "en_US.ISO-8859-1"}}, "UTF-8", false, latin1},  // the name holds one
        {{{"LC_CTYPE", "UTF-8"}}, "", true, ascii},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "", false, ascii},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "POSIX"}}, "", true, ascii},
        {{{"LC_CTYPE", ""}, {"LANG", ""}}, "", false, ascii},
        {{}, "", false, ascii},
    };
    for (const Case& c : cases) {
        // Built without surroundings(), whose added en_US.UTF-8 would turn the rows with no
        // locale, or only empty ones, into UTF-8 rows. It also sets locale_codeset, which the
        // helper has no parameter for.
        TerminalSurroundings around{
            .term = "xterm", .environment = c.locale, .terminfo = {}, .locale_codeset = c.told};
        TerminalTraits traits = profile_traits(around);
        // The loop goes on after a failure, so the row's variables are printed to tell which one
        // it was.
        EXPECT_EQ(traits.utf8, c.utf8) << ::testing::PrintToString(c.locale);
        EXPECT_EQ(traits.codeset, c.codeset) << ::testing::PrintToString(c.locale);
    }
}

// Background-colour erase: the terminfo entry's where there is one, the family's elsewhere
// (with the old and monochrome members of bce families that have none).
TEST(Profile, BackgroundColourEraseFromTerminfoElseTheFamily) {
    struct Case {
        std::string_view term;
        // nullopt makes the row a test of the family's own answer; a value makes it a test of the
        // entry overruling the family.
        std::optional<TerminfoFacts> terminfo;
        bool bce;
    };
    // The first two rows share a TERM: xterm-256color has the erase by its family, and loses it
    // when an entry says bce is false. The zorble-bce rows show the reverse, an unknown name that
    // has it only through its entry. xterm-color and linux-m1 expect false although xterm-256color
    // and linux expect true, so the family name alone does not settle it.
    const Case cases[] = {
        {"xterm-256color", std::nullopt, true},
        {"xterm-256color", TerminfoFacts{.bce = false}, false},
        {"zorble-bce", TerminfoFacts{.bce = true}, true},
        {"zorble-bce", std::nullopt, false},
        {"xterm-kitty", std::nullopt, false},
        {"xterm-color", std::nullopt, false},
        {"linux-m1", std::nullopt, false},
        {"linux", std::nullopt, true},
        {"rxvt-unicode-256color", std::nullopt, true},
        {"st-256color", std::nullopt, true},
        {"alacritty", std::nullopt, true},
        {"putty", std::nullopt, true},
        {"screen-256color", std::nullopt, false},
        {"tmux-256color", std::nullopt, false},
        {"dumb", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_traits(surroundings(c.term, {}, c.terminfo)).bce, c.bce) << c.term;
    }
}

// The cursor: what shape gives the terminal's own back where it does not tell, whether its
// colour is sent and reset, the block-only terminal, and which questions may be asked.
struct CursorCase {
    const char* name;
    std::string_view term;
    Environment environment;
    // A field a row leaves out stands for its default in TerminalTraits, so changing a default
    // there changes what the rows expect. Only the fields compared in the test below count;
    // others, bce among them, are not looked at.
    TerminalTraits expected;
};

void PrintTo(const CursorCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ProfileCursor, ShapeColourAndQuestions) {
    const CursorCase& c = GetParam();
    // These are the traits before any answer has been taken in. The urxvt row, for one, expects
    // cursor_in_cell to be true here, while AnswersCompleteTheTraits expects false once that
    // terminal has told its colour.
    TerminalTraits traits = profile_traits(surroundings(c.term, c.environment));
    EXPECT_EQ(traits.cursor_style, c.expected.cursor_style);
    EXPECT_EQ(traits.cursor_colour, c.expected.cursor_colour);
    EXPECT_EQ(traits.cursor_colour_resets, c.expected.cursor_colour_resets);
    EXPECT_EQ(traits.cursor_in_cell, c.expected.cursor_in_cell);
    EXPECT_EQ(traits.answers_in_order, c.expected.answers_in_order);
    EXPECT_EQ(traits.asks_cursor_shape, c.expected.asks_cursor_shape);
    EXPECT_EQ(traits.asks_position, c.expected.asks_position);
    EXPECT_EQ(traits.places_cursor, c.expected.places_cursor);
    EXPECT_EQ(traits.linux_console, c.expected.linux_console);
    EXPECT_EQ(traits.st_keys, c.expected.st_keys);
}

// The expectation for terminals that need no exception, here vte, kitty and tmux. It is the plain
// default of TerminalTraits, so those rows check that their families leave the compared fields
// alone.
const TerminalTraits usual{};

// Designated initialisers have to follow the order in which TerminalTraits declares its fields, or
// the rows do not compile. Some rows repeat an expectation on purpose: mlterm is reached by TERM
// and by its marker, and an empty TERM is treated like "dumb". GNU screen and the Linux console
// are not asked for the cursor shape but keep the default for asking the position, which the dumb
// rows switch off.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ProfileCursor,
    ::testing::Values(
        CursorCase{"xterm", "xterm-256color", {}, {.cursor_style = 2}},
        CursorCase{"qterminal_as_xterm",
                   "xterm-256color",
                   {{"COLORTERM", "truecolor"}},
                   {.cursor_style = 2}},
        CursorCase{"vte", "xterm-256color", {{"VTE_VERSION", "7006"}}, usual},
        CursorCase{"konsole",
                   "xterm-256color",
                   {{"KONSOLE_VERSION", "221203"}},
                   {.cursor_colour_resets = false}},
        CursorCase{"zutty",
                   "xterm-256color",
                   {{"ZUTTY_VERSION", "0.14"}},
                   {.cursor_colour = false, .cursor_colour_resets = false, .cursor_in_cell = true}},
        CursorCase{"kitty", "xterm-kitty", {}, usual},
        CursorCase{"tmux", "tmux-256color", {}, usual},
        CursorCase{"urxvt",
                   "rxvt-unicode-256color",
                   {},
                   {.cursor_colour_resets = false, .cursor_style = 2, .cursor_in_cell = true}},
        CursorCase{"st",
                   "st-256color",
                   {},
                   {.cursor_colour_resets = false, .cursor_style = 2, .st_keys = true}},
        CursorCase{"mlterm",
                   "mlterm",
                   {},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .cursor_style = 2,
                    .cursor_in_cell = true}},
        CursorCase{"mlterm_as_xterm",
                   "xterm",
                   {{"MLTERM", "3.9.3"}},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .cursor_style = 2,
                    .cursor_in_cell = true}},
        CursorCase{"gnu_screen",
                   "screen",
                   {},
                   {.cursor_style = 2, .answers_in_order = false, .asks_cursor_shape = false}},
        CursorCase{"linux_console",
                   "linux",
                   {},
                   {.linux_console = true,
                    .cursor_colour = false,
                    .cursor_colour_resets = false,
                    .answers_in_order = false,
                    .asks_cursor_shape = false}},
        CursorCase{"dumb",
                   "dumb",
                   {},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .answers_in_order = false,
                    .asks_cursor_shape = false,
                    .asks_position = false,
                    .places_cursor = false}},
        CursorCase{"no_term",
                   "",
                   {},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .answers_in_order = false,
                    .asks_cursor_shape = false,
                    .asks_position = false,
                    .places_cursor = false}},
        // The terminals inside editors: only the questions each answers in order, no
        // cursor colour where it cannot be given back, the PC's cursor in the cell where
        // the terminal shows no shapes.
        CursorCase{"vim",
                   "xterm",
                   {{"VIM_TERMINAL", "900"}},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .answers_in_order = false,
                    .cursor_in_cell = true}},
        CursorCase{"neovim",
                   "xterm-256color",
                   {{"NVIM", "/tmp/nvim/0"}},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .answers_in_order = false,
                    .cursor_in_cell = true}},
        CursorCase{"eterm",
                   "Eterm",
                   {{"ETERM_VERSION", "0.9.6"}},
                   {.cursor_colour = false,
                    .cursor_colour_resets = false,
                    .answers_in_order = false,
                    .asks_cursor_shape = false,
                    .cursor_in_cell = true}}),
    [](const auto& test) { return std::string(test.param.name); });

// A terminfo entry without cursor addressing is a dumb terminal whatever its name.
TEST(Profile, AnEntryWithoutCursorAddressingIsDumb) {
    // The name belongs to no known family, so the result comes from the entry. Only places_cursor
    // is given; the other facts keep their defaults.
    TerminalTraits traits =
        profile_traits(surroundings("zorble-glass", {}, TerminfoFacts{.places_cursor = false}));
    EXPECT_FALSE(traits.places_cursor);
    // The entry does not mention the position question, yet it must be off: it follows from the
    // missing cursor addressing.
    EXPECT_FALSE(traits.asks_position);
}

// A terminal of no known family, and Emacs's terminals, get what their terminfo entry says
// and no more; a known family keeps its row whatever its entry lacks.
TEST(Profile, AnUnknownTerminalGetsWhatItsEntrySays) {
    struct Case {
        const char* name;
        std::string_view term;
        std::optional<TerminfoFacts> terminfo;
        // Rows state this as a difference from entry_default, except for GNU screen, which is a
        // known family and so spells out its own.
        TerminalTraits expected;
    };
    // Its cursor colour is never asked, so never told, so never set.
    const TerminalTraits entry_default{.cursor_colour = false,
                                       .cursor_colour_resets = false,
                                       .answers_in_order = false,
                                       .asks_cursor_shape = false};
    // Works on a copy, so one row's change cannot leak into the next. The change is run at once
    // while the table is being built, which makes capturing entry_default by reference sound.
    auto with = [&](auto change) {
        TerminalTraits traits = entry_default;
        change(traits);
        return traits;
    };
    // Most rows take away one ability from an unknown terminal and expect the matching trait to
    // go, with the rest unchanged. The last row goes the other way: the entry for "screen" lacks
    // autowrap_off and cursor_shapes, but the expected autowrap_off and cursor_in_cell stay at
    // their defaults because the family is known.
    const Case cases[] = {
        {"everything", "zorble-full", TerminfoFacts{.bce = true}, entry_default},
        {"no_rmam", "zorble-wrapping", TerminfoFacts{.bce = true, .autowrap_off = false},
         with([](TerminalTraits& t) { t.autowrap_off = false; })},
        {"no_csr", "zorble-no-region", TerminfoFacts{.bce = true, .scroll_region = false},
         with([](TerminalTraits& t) { t.scroll_region = false; })},
        {"no_colours", "zorble-mono", TerminfoFacts{.bce = true, .colours = false},
         with([](TerminalTraits& t) {
             t.colour = false;
             t.cursor_colour = false;
         })},
        {"no_ech_no_bce", "zorble-few-erases",
         TerminfoFacts{
             .bce = true, .erases = false, .moves_to_column = false, .scrolls_by_count = false},
         with([](TerminalTraits& t) {
             // The entry says bce is true but erases is false, and the expected trait is false:
             // background-colour erase is of no use to a terminal without the erases it would
             // apply to.
             t.bce = false;
             t.moves_to_column = false;
             t.scrolls_by_count = false;
         })},
        {"no_u7", "zorble-silent", TerminfoFacts{.bce = true, .asks_position = false},
         with([](TerminalTraits& t) { t.asks_position = false; })},
        {"no_ss", "zorble-no-shapes", TerminfoFacts{.bce = true, .cursor_shapes = false},
         with([](TerminalTraits& t) { t.cursor_in_cell = true; })},
        {"no_entry", "zorble-unknown", std::nullopt, with([](TerminalTraits& t) {
             // With no family and no entry there is nothing to go by, so the terminal is held
             // unable to place its cursor, as a dumb one is. Autowrap, the scroll region and the
             // column moves keep the values of entry_default.
             t.bce = false;
             t.places_cursor = false;
             t.asks_position = false;
             t.cursor_in_cell = true;
         })},
        {"emacs_eterm_color", "eterm-color",
         TerminfoFacts{.autowrap_off = false,
                       .erases = false,
                       .moves_to_column = false,
                       .scrolls_by_count = false,
                       .cursor_shapes = false},
         with([](TerminalTraits& t) {
             // TERM "eterm-color" is the emacs family, which follows its entry as an unknown
             // terminal does. The entry leaves bce at its default, but having no erases again
             // turns the trait off.
             t.bce = false;
             t.cursor_colour = false;
             t.autowrap_off = false;
             t.moves_to_column = false;
             t.scrolls_by_count = false;
             t.cursor_in_cell = true;
         })},
        {"gnu_screen_keeps_its_row",
         "screen",
         TerminfoFacts{.autowrap_off = false, .cursor_shapes = false},
         {.bce = false, .cursor_style = 2, .answers_in_order = false, .asks_cursor_shape = false}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to whatever fails until the end of this pass, so the comparisons
        // below need no message each.
        SCOPED_TRACE(c.name);
        TerminalTraits traits = profile_traits(surroundings(c.term, {}, c.terminfo));
        // Empty answers stand for a terminal that replied to nothing. The step comes before the
        // comparisons because cursor_colour is settled only here: a colour neither told nor
        // resettable is given up.
        profile_take_answers(traits, {});
        const TerminalTraits& want = c.expected;
        EXPECT_EQ(traits.places_cursor, want.places_cursor);
        EXPECT_EQ(traits.bce, want.bce);
        EXPECT_EQ(traits.autowrap_off, want.autowrap_off);
        EXPECT_EQ(traits.scroll_region, want.scroll_region);
        EXPECT_EQ(traits.moves_to_column, want.moves_to_column);
        EXPECT_EQ(traits.scrolls_by_count, want.scrolls_by_count);
        EXPECT_EQ(traits.colour, want.colour);
        EXPECT_EQ(traits.cursor_colour, want.cursor_colour);
        EXPECT_EQ(traits.cursor_in_cell, want.cursor_in_cell);
        EXPECT_EQ(traits.asks_position, want.asks_position);
        EXPECT_EQ(traits.asks_cursor_shape, want.asks_cursor_shape);
        EXPECT_EQ(traits.answers_in_order, want.answers_in_order);
    }
}

// Direct colour where the terminal says so (COLORTERM, terminfo's RGB or Tc) or its family
// is known to take it; none of it, nor the cursor colour, with NO_COLOR set and not empty.
TEST(Profile, DirectColourAndNoColour) {
    struct Case {
        std::string_view term;
        Environment environment;
        std::optional<TerminfoFacts> terminfo;
        // Whether 24-bit colours may be sent, as against colour below, which is whether colours
        // are used at all. A terminal can have the second without the first, as the linux row
        // shows.
        bool direct;
        bool colour;
    };
    // COLORTERM counts only with the values "truecolor" and "24bit"; "yes" changes nothing. The
    // VTE and Konsole rows get direct colour from their markers with no COLORTERM set, and
    // xterm-direct gets it from its entry. An empty NO_COLOR is treated as unset, so colour stays
    // on, while "1" turns it off.
    const Case cases[] = {
        {"xterm-256color", {}, std::nullopt, false, true},
        {"xterm-256color", {{"COLORTERM", "truecolor"}}, std::nullopt, true, true},
        {"xterm-256color", {{"COLORTERM", "24bit"}}, std::nullopt, true, true},
        {"xterm-256color", {{"COLORTERM", "yes"}}, std::nullopt, false, true},
        {"xterm-direct", {}, TerminfoFacts{.direct_colour = true}, true, true},
        {"xterm-256color", {{"VTE_VERSION", "7006"}}, std::nullopt, true, true},
        {"xterm-256color", {{"KONSOLE_VERSION", "221202"}}, std::nullopt, true, true},
        {"xterm-kitty", {{"COLORTERM", "truecolor"}}, std::nullopt, true, true},
        {"linux", {}, std::nullopt, false, true},
        {"xterm-256color", {{"NO_COLOR", "1"}}, std::nullopt, false, false},
        {"xterm-256color", {{"NO_COLOR", ""}}, std::nullopt, false, true},
        // GNU screen shows SGR 48;2 as white, whatever the terminal it runs in announced.
        {"screen-256color", {{"COLORTERM", "truecolor"}}, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        TerminalTraits traits = profile_traits(surroundings(c.term, c.environment, c.terminfo));
        // Many rows share the TERM xterm-256color, so the variables are added to tell them apart
        // in a failure.
        std::string name = std::string(c.term) + " " + ::testing::PrintToString(c.environment);
        EXPECT_EQ(traits.direct_colour, c.direct) << name;
        EXPECT_EQ(traits.colour, c.colour) << name;
        // Checked in this direction only, since colour does not imply a cursor colour: the Linux
        // console has colours here, but its row in the cursor suite expects cursor_colour to be
        // false.
        if (!c.colour) {
            EXPECT_FALSE(traits.cursor_colour) << name;
        }
    }
}

// The Linux console keeps the blink bit in VGA text mode, where it blinks, and drops it on
// the framebuffer console, which would show a bright background instead; its erase drops
// the intensity.
TEST(Profile, TheLinuxConsolesBlinkAndErase) {
    TerminalSurroundings text_mode = surroundings("linux");
    TerminalSurroundings framebuffer = surroundings("linux");
    // The one difference between the two surroundings. The first keeps the field's default, which
    // therefore has to mean text mode.
    framebuffer.framebuffer_console = true;
    EXPECT_TRUE(profile_traits(text_mode).blink);
    EXPECT_FALSE(profile_traits(text_mode).erase_keeps_bold);
    EXPECT_FALSE(profile_traits(framebuffer).blink);
    // The contrast to the console: on xterm an erase leaves the intensity as it was.
    EXPECT_TRUE(profile_traits(surroundings("xterm")).erase_keeps_bold);
}

// The answers: the shape and colour told are given back; a colour that can be neither told
// back nor reset is never set; a terminal whose colour is told shows its own cursor.
TEST(Profile, AnswersCompleteTheTraits) {
    TerminalTraits xterm = profile_traits(surroundings("xterm-256color"));
    // Everything is answered at once here. The shape and the keyboard answer go into the traits,
    // and the colour is kept in cursor_colour_told exactly as it was told, so that the same text
    // can be sent back later.
    profile_take_answers(
        xterm, {.cursor_style = 2, .kitty_keys = true, .cursor_colour = "rgb:ffff/0000/0000"});
    EXPECT_EQ(xterm.cursor_style, 2);
    EXPECT_TRUE(xterm.kitty_keys);
    EXPECT_EQ(xterm.cursor_colour_told, "rgb:ffff/0000/0000");
    EXPECT_TRUE(xterm.cursor_colour);

    TerminalTraits urxvt = profile_traits(surroundings("rxvt-unicode-256color"));
    // Nothing told: the shape stays at the family's 2. The colour was not told and urxvt cannot
    // reset it, so it is given up, and the cursor stays drawn in the cell.
    profile_take_answers(urxvt, {});
    EXPECT_EQ(urxvt.cursor_style, 2);
    EXPECT_FALSE(urxvt.cursor_colour);
    EXPECT_TRUE(urxvt.cursor_in_cell);

    TerminalTraits telling_urxvt = profile_traits(surroundings("rxvt-unicode-256color"));
    // The same start with only a colour told. Black is an answer like any other, so what counts is
    // that a colour was told, not its value. The colour may now be set and put back, and
    // cursor_in_cell goes from true to false.
    profile_take_answers(telling_urxvt, {.cursor_colour = "rgb:0000/0000/0000"});
    EXPECT_TRUE(telling_urxvt.cursor_colour);
    EXPECT_FALSE(telling_urxvt.cursor_in_cell);
}

// The variables the profile reads are the markers of its table and the ones it names.
TEST(Profile, ReadsTheVariablesItNames) {
    std::vector<std::string_view> names = profile_variables();
    // Checks that each of these is in the list and nothing more, so the list may hold further
    // names in any order. Dropping or renaming one of these fails the test.
    for (std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG", "NO_COLOR", "COLORTERM", "TMUX",
                                  "VTE_VERSION", "KONSOLE_VERSION", "MLTERM", "VIM_TERMINAL",
                                  "NVIM", "NVIM_LISTEN_ADDRESS", "ETERM_VERSION"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

}  // namespace
}  // namespace zorble
