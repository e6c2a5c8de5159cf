#include "platform/streams/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zorble {
namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;

bool fill(StandardInput& input) {
    while (!input.at_end) {
        ssize_t got = read(input.fd, input.buffer.data(), input.buffer.size());
        if (got > 0) {
            input.start = 0;
            input.end = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        input.at_end = true;
    }
    return false;
}

int next_raw_byte(StandardInput& input) {
    if (input.start == input.end && !fill(input)) return -1;
    return input.buffer[input.start++];
}

// For a descriptor left non-blocking by another program: waits until it takes more bytes.
// False when it never will (hung up, or in error). Safe in a signal handler.
bool wait_until_writable(int fd) {
    pollfd writable{fd, POLLOUT, 0};
    for (;;) {
        int ready = poll(&writable, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (writable.revents & POLLOUT) != 0;
    }
}

}  // namespace

void open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: fd itself, since those below it are open by now.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

int read_input_byte(StandardInput& input) {
    for (;;) {
        int byte = next_raw_byte(input);
        bool follows_carriage_return = input.after_carriage_return;
        input.after_carriage_return = byte == carriage_return;
        if (byte == line_feed) {
            if (follows_carriage_return) continue;
            return carriage_return;
        }
        return byte;
    }
}

bool input_ready(StandardInput& input) {
    if (input.start < input.end || input.at_end) return true;
    pollfd ready{input.fd, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno == EAGAIN) {
            if (!wait_until_writable(fd)) return;
            continue;
        }
        if (done <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

}  // namespace zorble
