#pragma once
// Redirected standard input and output as plain bytes.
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

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a closed stream
// is an empty redirected input or an output to nowhere, and no file opened later (the
// terminal) takes its place. Called first, before anything opens a file.
void open_missing_standard_streams();

// The next byte, or -1 at the end of the input.
int read_input_byte(StandardInput& input);
// Whether a byte can be had without waiting (buffered, or ready on the descriptor).
bool input_ready(StandardInput& input);

// Writes all the bytes to a descriptor, waiting where a non-blocking one is full; a failed
// write is ignored. Safe in a signal handler.
void write_all(int fd, std::string_view bytes);

}  // namespace zorble
