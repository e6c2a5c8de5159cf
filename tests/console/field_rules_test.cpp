/*
 * Checks scan_text_field by itself, without screen or keys: a table of lines, each with the field
 * taken from it and whether the field uses up the line.
 */
#include <gtest/gtest.h>

#include "console/field_input.h"

namespace zorble {
namespace {

TEST(FieldRules, TurnALineIntoOneTextFieldOrRefuseIt) {
    struct Case {
        std::string_view line;
        std::string_view field;
        bool accepted;
    };
    const Case cases[] = {
        {"", "", true},
        {"    ", "", true},
        {"HeLLo", "HeLLo", true},
        {"AbC", "AbC", true},
        {"  hello  ", "hello", true},
        {"hello world", "hello world", true},
        {"hello, world", "hello", false},
        {",", "", false},
        {",abc", "", false},
        {"\"hello, world\"", "hello, world", true},
        {"\"  hi  \"", "  hi  ", true},
        {"\"abc", "abc", true},
        {"\"\"", "", true},
        {"  \"a,b\"   ", "a,b", true},
        {"\"ab\"c", "ab", false},
        {"\"ab\",", "ab", false},
        {"a\"b", "a\"b", true},
        {"\tab\t", "ab\t", true},
        {"x\xFF\x01 ", "x\xFF\x01", true},
    };
    for (const Case& c : cases) {
        FieldScan scan = scan_text_field(c.line);
        // The field is compared for refused lines too: "ab" in quotes followed by c still gives
        // ab, with ends_line false. Outside quotes, leading blanks and tabs are dropped, but a
        // trailing tab stays.
        EXPECT_EQ(scan.characters, c.field) << c.line;
        EXPECT_EQ(scan.ends_line, c.accepted) << c.line;
    }
}

}  // namespace
}  // namespace zorble
