/*
 * Gives the tests a pseudo-terminal and a forked child to run on it. The parent writes keys to and
 * reads output from the master, while the child uses the slave and reports single characters
 * through a pipe. Each wait is bounded by the same patience, so a child that hangs makes a test
 * fail and does not block it. The usual order is start_child, hear_from_child until the child is
 * ready, then wait_for_child, which also reaps it and closes the pipe.
 */
#include "terminal_pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace zorble {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto patience = 10s;

int milliseconds_left(Clock::time_point deadline) {
    // Rounded up, so that 0.4 ms left waits 1 ms and does not spin with 0. A deadline that has
    // passed gives 0, never a negative number, which poll would take as no limit.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A short pause between looks at a condition that has no descriptor to wait on.
void pause_briefly() {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
}

}  // namespace

Pty::Pty() {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) ADD_FAILURE() << "the slave side does not open";
}

// Skips sides that never opened and a master that a test closed early and set to -1.
Pty::~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
}

void send_to_program(const Pty& pty, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes; the rest goes in the next round.
        ssize_t done = write(pty.master, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        ASSERT_GT(done, 0) << "the terminal takes no more bytes";
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

std::string read_output_until(const Pty& pty, std::string_view expected) {
    std::string output;
    Clock::time_point deadline = Clock::now() + patience;
    // Searches all the output so far, because the text may be split over two reads. On a timeout
    // or a failed read the caller gets what came until then and has to check it.
    while (output.find(expected) == std::string::npos) {
        pollfd ready{pty.master, POLLIN, 0};
        if (poll(&ready, 1, milliseconds_left(deadline)) <= 0) break;
        char bytes[4096];
        ssize_t count = read(pty.master, bytes, sizeof bytes);
        if (count <= 0) break;
        output.append(bytes, static_cast<std::size_t>(count));
    }
    return output;
}

bool wait_for_unread_bytes(const Pty& pty, int count) {
    Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        int unread = 0;
        if (ioctl(pty.slave, FIONREAD, &unread) != 0) return false;
        if (unread >= count) return true;
        if (Clock::now() >= deadline) return false;
        pause_briefly();
    }
}

termios settings_of(int fd) {
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    return settings;
}

void expect_same_settings(const termios& expected, const termios& actual) {
    EXPECT_EQ(expected.c_iflag, actual.c_iflag) << "input flags";
    EXPECT_EQ(expected.c_oflag, actual.c_oflag) << "output flags";
    EXPECT_EQ(expected.c_cflag, actual.c_cflag) << "control flags";
    EXPECT_EQ(expected.c_lflag, actual.c_lflag) << "local flags";
    EXPECT_EQ(expected.c_line, actual.c_line) << "line discipline";
    for (int index = 0; index < NCCS; ++index) {
        EXPECT_EQ(expected.c_cc[index], actual.c_cc[index]) << "control character " << index;
    }
    EXPECT_EQ(cfgetispeed(&expected), cfgetispeed(&actual)) << "input speed";
    EXPECT_EQ(cfgetospeed(&expected), cfgetospeed(&actual)) << "output speed";
}

Child start_child(const Pty& pty, ChildBody body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        body(pty, ends[1]);
        // Not exit, which would run the parent's exit handlers and flush its copied buffers a
        // second time.
        _exit(0);
    }
    // With this end left open here, the pipe would never report its end and hear_all_from_child
    // would wait out the full patience.
    close(ends[1]);
    return {pid, ends[0]};
}

void tell_parent(int to_parent, char word) {
    if (write(to_parent, &word, 1) != 1) _exit(2);
}

char hear_from_child(const Child& child) {
    pollfd ready{child.from_child, POLLIN, 0};
    char word = 0;
    // 0 stands for a timeout, an error and the closed pipe alike, so a child cannot use it as a
    // word.
    if (poll(&ready, 1, milliseconds_left(Clock::now() + patience)) <= 0) return 0;
    if (read(child.from_child, &word, 1) != 1) return 0;
    return word;
}

std::string hear_all_from_child(const Child& child) {
    std::string words;
    while (char word = hear_from_child(child))
        words += word;
    return words;
}

int wait_for_child(Child& child, bool stopped) {
    Clock::time_point deadline = Clock::now() + patience;
    int status = 0;
    while (Clock::now() < deadline) {
        pid_t done = waitpid(child.pid, &status, WNOHANG | (stopped ? WUNTRACED : 0));
        if (done == child.pid) {
            // A stopped child keeps its pipe, since it may report again after it is continued.
            if (!WIFSTOPPED(status) && child.from_child >= 0) {
                close(child.from_child);
                child.from_child = -1;
            }
            return status;
        }
        if (done < 0) return -1;
        pause_briefly();
    }
    kill(child.pid, SIGKILL);
    // SIGKILL cannot be held off, so this wait may block; it leaves no zombie behind.
    waitpid(child.pid, &status, 0);
    return -1;
}

}  // namespace zorble
