/*
 * Runs the start routines and brings the program to one of its ends: orderly, after an error
 * report, or on a break. Each end stores error_code first and leaves through the same final step;
 * a start-up failure goes there directly, skipping the end routines. Only an error taken by the
 * trap returns to the caller.
 */
#include "lifetime/program.h"

#include <string>

#include "lifetime/messages.h"
#include "lifetime/runtime_error.h"

namespace zorble {
namespace {

bool is_numbered(std::uint16_t code) {
    return code >= 1 && code <= 255;
}
bool is_fatal(std::uint16_t code) {
    return code >= 0x9000 && code < 0x9800;
}
bool is_startup_failure(std::uint16_t code) {
    return code >= 0x9800;
}

[[noreturn]] void finish(Program& program) {
    if (program.finish) program.finish();
    // Reached when no finish hook is set; it also keeps the noreturn promise should the hook come
    // back.
    throw ProgramExit{};
}

[[noreturn]] void run_end_steps(Program& program) {
    for (const Routine& routine : program.end_routines)
        routine.run(routine.context);
    finish(program);
}

void write_text(Program& program, std::string_view text) {
    if (program.report.write_text) program.report.write_text(program.report.context, text);
}

void line_end(Program& program) {
    if (program.report.line_end) program.report.line_end(program.report.context);
}

// Settles the values for the report. Releasing the intermediate results can find the pool
// damaged; that fatal condition is then the one reported, and it does not leave the report.
std::uint16_t prepare_report(Program& program, std::uint16_t code) {
    if (!program.report.prepare) return code;
    try {
        program.report.prepare(program.report.context);
    } catch (const RuntimeError& error) {
        return error.code;
    }
    return code;
}

void write_report(Program& program, std::uint16_t code) {
    line_end(program);
    write_text(program, report_message(code));
    if (is_numbered(code) || is_fatal(code)) {
        std::string location;
        // These lookups are dereferenced unchecked, so the table must keep their entries. Segment
        // 1 and offset 0xAF end the text with "at address 0001:00AF".
        location += *find_message(message::in);
        location += *find_message(message::module);
        location += module_name;
        location += *find_message(message::at_address);
        append_location(location, program.location);
        write_text(program, location);
    }
    line_end(program);
}

}  // namespace

std::string_view report_message(std::uint16_t code) {
    // Code 11 becomes 0x100B; a code outside 1 to 255, such as 0x9000, is looked up as it is.
    std::uint16_t identifier = is_numbered(code) ? message::runtime_error_base + code : code;
    if (auto text = find_message(identifier)) return *text;
    return *find_message(message::unprintable_error);
}

void append_location(std::string& out, Location location) {
    constexpr char digits[] = "0123456789ABCDEF";
    auto append_group = [&](std::uint16_t value) {
        // The four fixed shifts keep leading zeros: 0x01AF gives "01AF".
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(value >> shift) & 0xF];
    };
    append_group(location.segment);
    out += ':';
    append_group(location.offset);
}

void start_program(Program& program) {
    try {
        for (const Routine& routine : program.start_routines)
            routine.run(routine.context);
    } catch (const RuntimeError& error) {
        report_runtime_error(program, error.code);
    }
    // Also reached after an error that the trap took, because the report then returns; error_code
    // ends as 0 in that case.
    end_program(program);
}

void end_program(Program& program) {
    program.error_code = 0;
    run_end_steps(program);
}

void report_runtime_error(Program& program, std::uint16_t code) {
    if (program.error_trap.set) {
        // The trap stays set, so a second error overwrites the code of the first.
        program.error_trap.sprung = true;
        program.error_trap.code = code;
        return;
    }
    // Comes before the code is stored, since settling the values can replace it; error_code and
    // the message then agree.
    code = prepare_report(program, code);
    program.error_code = code;
    write_report(program, code);
    // A start-up failure comes before anything that the end steps would put back.
    if (is_startup_failure(code)) finish(program);
    run_end_steps(program);
}

void break_program(Program& program) {
    if (program.report.discard_keys) program.report.discard_keys(program.report.context);
    program.error_code = error::break_code;
    // Written whether or not the error trap is set, and with no location.
    write_text(program, *find_message(message::break_text));
    run_end_steps(program);
}

}  // namespace zorble
