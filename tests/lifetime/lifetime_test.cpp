/*
 * Checks the message table, the report of run-time errors and the ways a program starts and ends,
 * without a real console. A Recorder stands behind the callbacks of a Program and collects the
 * text, the order of the routines and the number of calls. The ends leave by throwing ProgramExit,
 * so a test first expects that exception and then reads the Recorder and the Program. The Program
 * keeps plain pointers to the Recorder, which therefore has to outlive it.
 */
#include <gtest/gtest.h>

#include <string>

#include "lifetime/messages.h"
#include "lifetime/program.h"
#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

TEST(MessageTable, IsStoredAsItsBlockOfBytes) {
    std::string_view bytes = message_table_bytes();
    EXPECT_EQ(bytes.substr(0, 8), "<<FMSG>>");
    EXPECT_EQ(bytes.substr(8, 2), std::string_view("\x05\x10", 2));  // low byte first
    // The 22 bytes are 21 letters and the closing zero; the length is given because a view made
    // from the bare literal would stop before that zero.
    EXPECT_EQ(bytes.substr(10, 22), std::string_view("Illegal function call\0", 22));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xFF");
}

TEST(MessageTable, FindsEveryEntryByIdentifier) {
    struct Case {
        std::uint16_t identifier;
        std::string_view text;
    };
    const Case cases[] = {
        {0x1005, "Illegal function call"},
        {0x1006, "Overflow"},
        {0x1007, "Out of memory"},
        {0x1009, "Subscript out of range"},
        {0x100A, "Duplicate definition"},
        {0x100B, "Division by zero"},
        {0x100E, "Out of string space"},
        {0x1010, "String formula too complex"},
        {0x103E, "Input past end of file"},
        {0x10FF, "Unprintable error"},
        {0x8000, "Redo from start"},
        {0x8007, "Hit any key to return to system"},
        {0x8008, " in "},
        {0x800B, "module "},
        {0x800C, " at address "},
        {0x800D, "*Break*"},
        {0x9000, "String space corrupt"},
        {0x9007, "Out of stack space"},
        {0x9802, "Out of memory"},
        {0x9804, "Far heap corrupt"},
    };
    for (const Case& c : cases) {
        // Looked up by identifier alone: 0x1007 and 0x9802 carry the same text and are still
        // separate entries.
        auto text = find_message(c.identifier);
        ASSERT_TRUE(text) << std::hex << c.identifier;
        EXPECT_EQ(*text, c.text);
    }
    EXPECT_FALSE(find_message(0x1001));
    // The two bytes FF FF close the table and must not be taken for an entry.
    EXPECT_FALSE(find_message(0xFFFF));
}

// A console stand-in that keeps what the report writes, with "|" for each line end.
struct Recorder {
    std::string written;
    std::string steps;
    int prepared = 0;
    int discarded = 0;
};

Recorder& recorder(void* context) {
    // The cast is valid only because each callback is registered with the address of a Recorder as
    // its context.
    return *static_cast<Recorder*>(context);
}

Program recording_program(Recorder& record) {
    Program program;
    // Small enough in both parts to show the padding: the report must write four digits each,
    // 0E5C:003F.
    program.location = {.segment = 0x0E5C, .offset = 0x003F};
    program.report = {
        &record,
        [](void* c) { ++recorder(c).prepared; },
        [](void* c, std::string_view text) { recorder(c).written += text; },
        [](void* c) { recorder(c).written += '|'; },
        [](void* c) { ++recorder(c).discarded; },
    };
    // Each routine adds its own digit, so "12" shows that both ran, once each and in this order.
    program.end_routines = {
        {"first", [](void* c) { recorder(c).steps += "1"; }, &record},
        {"second", [](void* c) { recorder(c).steps += "2"; }, &record},
    };
    return program;
}

TEST(Report, HasItsExactForm) {
    struct Case {
        std::uint16_t code;
        std::string_view written;
    };
    // Code 62 is 0x3E and shows the text of entry 0x103E, and 7 that of 0x1007. Code 1 would be
    // 0x1001, which the table lacks, so the text of 0x10FF appears. The code 0x9000 is an
    // identifier already.
    const Case cases[] = {
        {62, "|Input past end of file in module ZORBLE   at address 0E5C:003F|"},
        {7, "|Out of memory in module ZORBLE   at address 0E5C:003F|"},
        {1, "|Unprintable error in module ZORBLE   at address 0E5C:003F|"},
        {0x9000, "|String space corrupt in module ZORBLE   at address 0E5C:003F|"},
    };
    for (const Case& c : cases) {
        Recorder record;
        Program program = recording_program(record);
        EXPECT_THROW(report_runtime_error(program, c.code), ProgramExit);
        EXPECT_EQ(record.written, c.written);
        EXPECT_EQ(program.error_code, c.code);
        EXPECT_EQ(record.prepared, 1);
        EXPECT_EQ(record.steps, "12");
    }
}

// Settling the values for the report can find the pool damaged: the report then shows that
// fatal condition and the end steps still run; nothing leaves the report as an error.
TEST(Report, ADamagedPoolFoundWhilePreparingIsReported) {
    const std::uint16_t codes[] = {error::string_space_corrupt, error::out_of_string_space,
                                   error::input_past_end};
    for (std::uint16_t code : codes) {
        Recorder record;
        Program program = recording_program(record);
        program.report.prepare = [](void* c) {
            // Raises on the first call only, so preparing again for the new condition would
            // succeed. The condition found here replaces the code that was being reported, in the
            // text and in error_code.
            if (++recorder(c).prepared == 1) raise_runtime_error(error::string_space_corrupt);
        };
        EXPECT_THROW(report_runtime_error(program, code), ProgramExit) << code;
        EXPECT_EQ(record.written, "|String space corrupt in module ZORBLE   at address 0E5C:003F|");
        EXPECT_EQ(program.error_code, error::string_space_corrupt);
        EXPECT_EQ(record.steps, "12");
    }
}

TEST(Report, OfAStartUpFailureHasNoLocationAndNoEndSteps) {
    Recorder record;
    Program program = recording_program(record);
    EXPECT_THROW(report_runtime_error(program, error::startup_out_of_memory), ProgramExit);
    EXPECT_EQ(record.written, "|Out of memory|");
    // The end routines are registered here as in the other tests, so the empty string shows that
    // they were passed over.
    EXPECT_EQ(record.steps, "");
}

TEST(Report, HandsTheCodeToTheErrorTrapAndReturns) {
    Recorder record;
    Program program = recording_program(record);
    program.error_trap.set = true;
    // Called without expecting an exception: with the trap set, the report returns to its caller,
    // writes nothing and leaves error_code at 0.
    report_runtime_error(program, error::out_of_string_space);
    EXPECT_TRUE(program.error_trap.sprung);
    EXPECT_EQ(program.error_trap.code, error::out_of_string_space);
    EXPECT_EQ(record.written, "");
    EXPECT_EQ(program.error_code, 0);
}

TEST(Ends, BreakDiscardsKeysWritesBreakAndRunsTheEndSteps) {
    Recorder record;
    Program program = recording_program(record);
    EXPECT_THROW(break_program(program), ProgramExit);
    EXPECT_EQ(record.discarded, 1);
    // No "|" on either side: the break text is written without line ends.
    EXPECT_EQ(record.written, "*Break*");
    EXPECT_EQ(program.error_code, error::break_code);
    EXPECT_EQ(record.steps, "12");
}

TEST(Ends, OrderlyEndWritesNothing) {
    Recorder record;
    Program program = recording_program(record);
    // Starts at a value other than 0 to show that an orderly end clears it.
    program.error_code = 5;
    EXPECT_THROW(end_program(program), ProgramExit);
    EXPECT_EQ(program.error_code, 0);
    EXPECT_EQ(record.written, "");
    EXPECT_EQ(record.steps, "12");
}

TEST(Ends, StartRunsItsRoutinesInOrderAndReportsTheirErrors) {
    Recorder record;
    Program program = recording_program(record);
    // The second routine fails, so "c" is never added and the end routines follow directly: "a12".
    program.start_routines = {
        {"a", [](void* c) { recorder(c).steps += "a"; }, &record},
        {"b", [](void*) { raise_runtime_error(error::out_of_memory); }, &record},
        {"c", [](void* c) { recorder(c).steps += "c"; }, &record},
    };
    EXPECT_THROW(start_program(program), ProgramExit);
    EXPECT_EQ(record.steps, "a12");
    EXPECT_EQ(program.error_code, error::out_of_memory);
}

}  // namespace
}  // namespace zorble
