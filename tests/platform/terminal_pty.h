#pragma once
// A pseudo-terminal for the tests of the terminal device and the keyboard: the master side
// plays the user's terminal, the slave side is the program's terminal.
#include <sys/types.h>
#include <termios.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zorble {

struct Pty {
    int master = -1;
    int slave = -1;
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

// Bytes the user types.
void send_to_program(const Pty& pty, std::string_view bytes);
// What the program wrote, read until it holds `expected` or a few seconds passed.
std::string read_output_until(const Pty& pty, std::string_view expected);
// Waits until the program's terminal holds at least count unread bytes.
bool wait_for_unread_bytes(const Pty& pty, int count);

// An environment variable set (or, with nullptr, removed) for the life of a test.
struct ScopedVariable {
    std::string name;
    bool had_value = false;
    std::string old_value;

    ScopedVariable(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(variable)) {
            had_value = true;
            old_value = old;
        }
        if (value != nullptr) {
            setenv(variable, value, 1);
        } else {
            unsetenv(variable);
        }
    }
    ~ScopedVariable() {
        if (had_value) {
            setenv(name.c_str(), old_value.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

termios settings_of(int fd);
// Field by field, so that a failure names the field.
void expect_same_settings(const termios& expected, const termios& actual);

// A forked child that runs body and then ends with status 0; it tells the parent how far
// it got through a pipe (tell_parent), which the parent reads with hear_from_child.
struct Child {
    pid_t pid = -1;
    int from_child = -1;
};
using ChildBody = void (*)(const Pty& pty, int to_parent);
Child start_child(const Pty& pty, ChildBody body);
void tell_parent(int to_parent, char word);
// The next word from the child, or 0 when none came within a few seconds.
char hear_from_child(const Child& child);
// All that the child tells until it closes its end.
std::string hear_all_from_child(const Child& child);
// Waits for the child to end (or, with stopped, to stop): its waitpid status, or -1 when it
// did not within a few seconds (it is then killed).
int wait_for_child(Child& child, bool stopped = false);

}  // namespace zorble
