// The program with no terminal at all (no controlling terminal, both streams redirected).
// A write that fails, to a full device, past the file size limit or to a pipe whose reader
// has gone, ends nothing: the run goes on as always. At the end the lost output is said once
// on standard error, with status 1, as GNU's tools say it; a reader that has gone ends the
// program by SIGPIPE, as it ends those tools, or is said as the other failures are where the
// program was started with SIGPIPE ignored. The stream bytes are written as they come, so
// that what is held stays small however much input there is, and a standard input left
// non-blocking by another program is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zorble {
namespace {

const std::string prompt = "What is the word you would like written backwards? ";
const std::string hello_output =
    prompt + "HeLLo" + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + std::string(37, ' ') + "OllEh";

std::string temporary_path(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("zorble-") + name + "-" + std::to_string(getpid())))
        .string();
}

// What a run left: how it ended, its standard error, and the most memory it held.
struct RunEnd {
    int status = -1;
    std::string error;
    long peak_kib = 0;
};

std::string read_all(int fd) {
    std::string bytes;
    char block[4096];
    for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<std::size_t>(got));
    return bytes;
}

// Runs the program in a session of its own, so that it has no controlling terminal, with
// standard input and output as `streams` makes them in the child (standard error is kept).
RunEnd run_program(const std::function<void()>& streams) {
    int error[2];
    if (pipe(error) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(error[1], 2);
        close(error[0]);
        close(error[1]);
        streams();
        execl(ZORBLE_BINARY, ZORBLE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(error[1]);
    RunEnd end;
    end.error = read_all(error[0]);
    close(error[0]);
    rusage usage{};
    wait4(child, &end.status, 0, &usage);
    end.peak_kib = usage.ru_maxrss;
    return end;
}

// Standard input from a pipe that holds the bytes and is then closed.
void input_from(const std::string& bytes) {
    int input[2];
    if (pipe(input) != 0 || write(input[1], bytes.data(), bytes.size()) < 0) _exit(126);
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
}

void output_to(const char* path, int flags = O_WRONLY) {
    int fd = open(path, flags, 0600);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    close(fd);
}

enum class Output { file, full_device, file_over_the_limit, reader_gone, reader_gone_ignored };

void open_output(Output output, const std::string& file) {
    int to_reader[2];
    switch (output) {
        case Output::file:
            output_to(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
            break;
        case Output::full_device:
            output_to("/dev/full");
            break;
        case Output::file_over_the_limit: {
            rlimit none{0, 0};
            setrlimit(RLIMIT_FSIZE, &none);
            output_to(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
            break;
        }
        case Output::reader_gone:
        case Output::reader_gone_ignored:
            if (pipe(to_reader) != 0) _exit(126);
            dup2(to_reader[1], 1);
            close(to_reader[0]);
            close(to_reader[1]);
            signal(SIGPIPE, output == Output::reader_gone ? SIG_DFL : SIG_IGN);
            break;
    }
}

struct OutputCase {
    Output output;
    int status;  // the exit status; -1: ended by SIGPIPE
    std::string error;
};

TEST(NoTerminal, AFailedWriteEndsNothingAndTheEndSaysTheOutputWasLost) {
    const OutputCase cases[] = {
        {Output::file, 0, ""},
        {Output::full_device, 1, "zorble: write error: No space left on device\n"},
        {Output::file_over_the_limit, 1, "zorble: write error: File too large\n"},
        {Output::reader_gone, -1, ""},
        {Output::reader_gone_ignored, 1, "zorble: write error: Broken pipe\n"},
    };
    const std::string file = temporary_path("no-terminal");
    for (const OutputCase& one : cases) {
        const auto output = static_cast<int>(one.output);
        RunEnd end = run_program([&] {
            input_from("HeLLo\n");
            open_output(one.output, file);
        });
        if (one.status < 0) {
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGPIPE) << output;
        } else {
            EXPECT_TRUE(WIFEXITED(end.status)) << output << ": signal " << WTERMSIG(end.status);
            EXPECT_EQ(WEXITSTATUS(end.status), one.status) << output;
        }
        EXPECT_EQ(end.error, one.error) << output;
        if (one.output == Output::file) {
            std::ifstream written(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), hello_output);
        }
        std::remove(file.c_str());
    }
}

// A line that the field rules refuse, over and over: each gives "Redo from start" and the
// prompt again, written as they come rather than held until the input pauses (a file never
// does), so that the memory held stays the same for a million lines as for one.
TEST(NoTerminal, RefusedLinesWithoutEndHoldNoMoreMemoryThanOne) {
    const std::string file = temporary_path("refused-lines");
    auto peak_for_lines = [&](int lines) {
        {
            std::ofstream input(file, std::ios::binary);
            for (int line = 0; line < lines; ++line)
                input << "a,b\n";
            input << "HeLLo\n";
        }
        RunEnd end = run_program([&] {
            output_to("/dev/null");
            int input = open(file.c_str(), O_RDONLY);
            dup2(input, 0);
            close(input);
        });
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << lines;
        return end.peak_kib;
    };
    const long one = peak_for_lines(1);
    const long million = peak_for_lines(1 << 20);  // 70 MB of stream bytes
    std::remove(file.c_str());
    EXPECT_LT(million, one + 8 * 1024) << "KiB held for one line: " << one;
}

// Waits, with a bound, until the descriptor has bytes or is at its end.
bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 10'000) > 0;
}

TEST(NoTerminal, ANonBlockingInputIsWaitedFor) {
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(fcntl(input[0], F_SETFL, O_NONBLOCK), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(input[0], 0);
        dup2(output[1], 1);
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
        execl(ZORBLE_BINARY, ZORBLE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    // The prompt is written before the wait for the line; the line comes after it.
    std::string written;
    char block[4096];
    while (written.size() < prompt.size() && readable(output[0])) {
        ssize_t got = read(output[0], block, sizeof block);
        if (got <= 0) break;
        written.append(block, static_cast<std::size_t>(got));
    }
    sighandler_t previous = signal(SIGPIPE, SIG_IGN);  // the program may have ended already
    EXPECT_EQ(write(input[1], "HeLLo\n", 6), 6);
    signal(SIGPIPE, previous);
    close(input[1]);
    while (readable(output[0])) {
        ssize_t got = read(output[0], block, sizeof block);
        if (got <= 0) break;
        written.append(block, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(written, hello_output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace zorble
