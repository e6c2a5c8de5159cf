// A damaged owner record found while the program runs: the report of the fatal condition
// and the end, as every failure ends, never an error escaping the report.
#include <gtest/gtest.h>

#include <memory>

#include "app/zorble.h"
#include "console/screen_fixture.h"
#include "damaged_owner.h"
#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

using testing::row_text;

TEST(DamagedPool, ThePrintedIntermediateEndsInTheReport) {
    auto zorble = std::make_unique<Zorble>();
    register_routines(*zorble);
    Program& program = zorble->program;
    program.start_routines = {{"print a damaged text", testing::print_damaged_text, zorble.get()}};
    program.end_routines.clear();
    TextScreen& screen = zorble->console.screen;
    open_text_screen(screen, {});
    prepare_text_storage(zorble->storage);

    EXPECT_THROW(start_program(program), ProgramExit);
    EXPECT_EQ(row_text(screen, 1), "damaged");
    EXPECT_EQ(row_text(screen, 2), "String space corrupt in module ZORBLE   at address 0000:0000");
    EXPECT_EQ(program.error_code, error::string_space_corrupt);
    EXPECT_EQ(intermediates_in_use(zorble->storage), 0);
}

}  // namespace
}  // namespace zorble
