/*
 * Moves plain bytes through raw descriptors and keeps going where a call is interrupted or a
 * descriptor is non-blocking. Input flows from read into the block buffer of StandardInput, then
 * byte by byte through line-end translation; output goes straight to write, with no buffer of its
 * own. The waits of both directions end in wait_for_descriptors, which falls back from poll to
 * select. The reader's position, line-end state and end flag live in the caller's record, so one
 * record must serve one stream throughout.
 */
#include "platform/streams/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace zorble {
namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;

// For a descriptor left non-blocking by another program: waits, however long, until it is
// ready for `events` (POLLIN, POLLOUT). False when it never will be (hung up, or in error).
// Safe in a signal handler.
bool wait_until_ready(int fd, short events) {
    pollfd watched{fd, events, 0};
    for (;;) {
        int ready = wait_for_descriptors(&watched, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        // A hang-up or error can wake poll without the requested event, hence the test of revents
        // as well as of the count.
        return ready > 0 && (watched.revents & events) != 0;
    }
}

// Overwrites the buffer from its beginning, so it may be called only once start has caught up with
// end.
bool fill(StandardInput& input) {
    while (!input.at_end) {
        ssize_t got = read(input.fd, input.buffer.data(), input.buffer.size());
        if (got > 0) {
            input.start = 0;
            input.end = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        // A descriptor left non-blocking by another program has nothing yet: wait for it.
        if (got < 0 && errno == EAGAIN && wait_until_ready(input.fd, POLLIN)) continue;
        // End of file and a read error both end here, and the flag stays set: later calls return
        // false without reading again.
        input.at_end = true;
    }
    return false;
}

int next_raw_byte(StandardInput& input) {
    if (input.start == input.end && !fill(input)) return -1;
    return input.buffer[input.start++];
}

int select_descriptors(pollfd* watched, std::size_t count, int timeout_ms) {
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    int highest = -1;
    for (std::size_t at = 0; at < count; ++at) {
        const pollfd& one = watched[at];
        // FD_SET on a number outside 0 to FD_SETSIZE - 1 would write outside the set.
        if (one.fd < 0 || one.fd >= FD_SETSIZE) continue;
        if ((one.events & POLLIN) != 0) FD_SET(one.fd, &readable);
        if ((one.events & POLLOUT) != 0) FD_SET(one.fd, &writable);
        highest = one.fd > highest ? one.fd : highest;
    }
    // 1500 ms becomes 1 s and 500000 µs. A negative timeout passes a null pointer instead, which
    // waits without bound.
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int ready =
        select(highest + 1, &readable, &writable, nullptr, timeout_ms < 0 ? nullptr : &timeout);
    for (std::size_t at = 0; at < count; ++at) {
        pollfd& one = watched[at];
        one.revents = 0;
        if (ready <= 0 || one.fd < 0 || one.fd >= FD_SETSIZE) continue;
        if (FD_ISSET(one.fd, &readable)) one.revents |= POLLIN;
        if (FD_ISSET(one.fd, &writable)) one.revents |= POLLOUT;
    }
    return ready;
}

}  // namespace

ClosedStreams open_missing_standard_streams() {
    ClosedStreams closed;
    bool* closed_by_fd[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *closed_by_fd[fd] = true;
        // The lowest free descriptor: fd itself, since those below it are open by now.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // If /dev/null could not be opened for 0, the open for 1 may return 0: it is then copied
        // to 1 and the spare closed.
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return closed;
}

int read_input_byte(StandardInput& input) {
    for (;;) {
        int byte = next_raw_byte(input);
        bool follows_carriage_return = input.after_carriage_return;
        // Remembers the raw byte, not the returned one: 13 10 10 gives 13 13, and 10 10 also gives
        // two line ends.
        input.after_carriage_return = byte == carriage_return;
        if (byte == line_feed) {
            if (follows_carriage_return) continue;
            return carriage_return;
        }
        return byte;
    }
}

bool input_ready(StandardInput& input) {
    // At the end, -1 comes back without waiting, so that counts as ready too.
    if (input.start < input.end || input.at_end) return true;
    pollfd ready{input.fd, POLLIN, 0};
    return wait_for_descriptors(&ready, 1, 0) > 0;
}

int wait_for_descriptors(pollfd* watched, std::size_t count, int timeout_ms) {
    int ready = poll(watched, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0 && errno == EINVAL) return select_descriptors(watched, count, timeout_ms);
    return ready;
}

int write_all(int fd, std::string_view bytes) {
    bool may_wait = true;
    while (!bytes.empty()) {
        ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        // Where the wait finds the descriptor failed, one more write tells how.
        if (done < 0 && errno == EAGAIN && may_wait) {
            // After a failed wait, a second EAGAIN is returned as the error instead of looping;
            // progress allows waiting again.
            may_wait = wait_until_ready(fd, POLLOUT);
            continue;
        }
        if (done < 0) return errno;
        if (done == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(done));
        may_wait = true;
    }
    return 0;
}

bool write_all_within(int fd, std::string_view bytes, int bound_ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto milliseconds_left = [&] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 3.1 s is 2000 - 800 = 1200 ms.
        long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        return bound_ms - static_cast<int>(spent);
    };
    // Non-blocking for the while, so that no write waits for room: the wait is the poll's.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    while (!bytes.empty()) {
        ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(done));
            continue;
        }
        if (done < 0 && errno != EINTR && errno != EAGAIN) break;
        int left = milliseconds_left();
        pollfd writable{fd, POLLOUT, 0};
        // The time left is counted from the start on each pass, so interrupted waits do not extend
        // the bound.
        if (left <= 0 || (wait_for_descriptors(&writable, 1, left) < 0 && errno != EINTR)) break;
    }
    // The flag belongs to the open file description, which other processes may share, so each way
    // out of the loop passes through here.
    fcntl(fd, F_SETFL, flags);
    return bytes.empty();
}

void write_standard_output(StandardOutput& output, std::string_view bytes) {
    int failure = write_all(output.fd, bytes);
    if (output.failure == 0) output.failure = failure;
}

}  // namespace zorble
