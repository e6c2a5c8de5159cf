#pragma once
// Redirected standard input and output as plain bytes.
#include <poll.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace zorble {

// Reads standard input in blocks. A line feed ends a line as a carriage return does, and
// a line feed right after a carriage return is dropped, so that text files and pipes of
// Linux give their lines.
struct StandardInput {
    int fd = 0;
    std::array<unsigned char, 4096> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
    bool after_carriage_return = false;
    bool at_end = false;
};

// Standard output as the stream bytes reach it. A write that fails is ignored during the
// run (the stream column advances as if it had gone through), and the first failure is
// kept, so that the end can say the output was lost.
struct StandardOutput {
    int fd = 1;
    int failure = 0;  // errno of the first write that failed; 0: none failed
};

// The standard streams that were closed when the program started.
struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a closed stream
// is an empty redirected input or an output to nowhere, and no file opened later (the
// terminal) takes its place. Called first, before anything opens a file. Returns which were
// closed.
ClosedStreams open_missing_standard_streams();

// The next byte, or -1 at the end of the input.
int read_input_byte(StandardInput& input);
// Whether a byte can be had without waiting (buffered, or ready on the descriptor).
bool input_ready(StandardInput& input);

// Waits as poll does for the descriptors of `watched` that are open (fd -1: left out). Where
// the limit of open descriptors is below their count (RLIMIT_NOFILE 0 or 1), poll refuses
// them all: select, which that limit does not bound, waits instead. Safe in a signal handler.
int wait_for_descriptors(pollfd* watched, std::size_t count, int timeout_ms);

// Writes all the bytes to a descriptor, waiting where a non-blocking one is full. Returns
// 0, or the errno of the write that failed (the rest of the bytes is then dropped). Safe in
// a signal handler.
int write_all(int fd, std::string_view bytes);
// Writes as many of the bytes as the descriptor takes within about bound_ms, without ever
// blocking longer: for a terminal that may take no output (stopped, or full with nobody
// reading). Returns whether all went. Safe in a signal handler.
bool write_all_within(int fd, std::string_view bytes, int bound_ms);
// Writes all the bytes to standard output; the first failure is kept in the record.
void write_standard_output(StandardOutput& output, std::string_view bytes);

}  // namespace zorble
