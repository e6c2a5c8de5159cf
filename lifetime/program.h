#pragma once
// The program's lifetime: start-up as an ordered list of start routines, the three ends
// (orderly end, run-time error report, break) sharing one list of end routines, and the
// program-wide state they work on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorble {

// A step of start-up or of the end: a routine and the record it works on.
struct Routine {
    std::string_view name;
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
};

// Where the report reaches standard output, and what it must settle first. Filled in by
// whoever owns the console and the values.
struct ReportRoutines {
    void* context = nullptr;
    void (*prepare)(void* context) = nullptr;  // release intermediates, float settings again
    void (*write_text)(void* context, std::string_view text) = nullptr;
    void (*line_end)(void* context) = nullptr;
    void (*discard_keys)(void* context) = nullptr;  // every key typed so far
};

// The location of a failing step, shown as two groups of four hexadecimal digits.
struct Location {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// While set, a run-time error is handed to it instead of being reported.
struct ErrorTrap {
    bool set = false;
    bool sprung = false;
    std::uint16_t code = 0;
};

struct Program {
    std::uint16_t error_code = 0;
    ErrorTrap error_trap;
    Location location;  // of the step now running
    std::vector<Routine> start_routines;
    std::vector<Routine> end_routines;
    ReportRoutines report;
    // Ends the process once the end steps have run: status 0, or 1 where output was lost to
    // a failed write (said then on standard error). Without it, the end throws ProgramExit,
    // which only main() or a test catches.
    void (*finish)() = nullptr;  // does not return
};

struct ProgramExit {};

inline constexpr std::string_view module_name = "ZORBLE  ";

// Runs the start routines in order; the last of them enters the sequence. A run-time error
// raised by any of them is reported.
[[noreturn]] void start_program(Program& program);
[[noreturn]] void end_program(Program& program);
// Returns only while the error trap is set (the code is then in the trap).
void report_runtime_error(Program& program, std::uint16_t code);
[[noreturn]] void break_program(Program& program);

// The message the report shows for a code: "Unprintable error" when the table has none.
std::string_view report_message(std::uint16_t code);
void append_location(std::string& out, Location location);

}  // namespace zorble
