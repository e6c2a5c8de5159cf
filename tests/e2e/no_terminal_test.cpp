// The program with no terminal at all (no controlling terminal, both streams redirected):
// a write that fails, to a pipe whose reader has gone or past the file size limit, ends
// nothing; the run ends as always, with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zorble {
namespace {

enum class Output { reader_gone, file_over_the_limit };

// Runs the program in a session of its own, so that it has no controlling terminal.
int status_of_run(Output output) {
    int input[2];
    int to_reader[2];
    if (pipe(input) != 0 || pipe(to_reader) != 0) return -1;
    std::string file = (std::filesystem::temp_directory_path() /
                        ("zorble-no-terminal-" + std::to_string(getpid())))
                           .string();
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(input[0], 0);
        if (output == Output::reader_gone) {
            dup2(to_reader[1], 1);
        } else {
            rlimit none{0, 0};
            setrlimit(RLIMIT_FSIZE, &none);
            dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        }
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        for (int fd : {input[0], input[1], to_reader[0], to_reader[1], null})
            close(fd);
        execl(ZORBLE_BINARY, ZORBLE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(to_reader[0]);
    close(to_reader[1]);
    ssize_t written = write(input[1], "HeLLo\n", 6);
    close(input[1]);
    int status = -1;
    waitpid(child, &status, 0);
    std::remove(file.c_str());
    return written == 6 ? status : -1;
}

TEST(NoTerminal, AFailedWriteEndsNothing) {
    for (Output output : {Output::reader_gone, Output::file_over_the_limit}) {
        int status = status_of_run(output);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace zorble
