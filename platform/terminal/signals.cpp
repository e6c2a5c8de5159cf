#include "platform/terminal/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/streams/standard_streams.h"

namespace zorble {
namespace {

void end_by_signal(int number);
void stop_until_continued(int number);
void note_interrupt(int number);
void note_resize(int number);
void resume(int number);

struct HandledSignal {
    int number;
    void (*handler)(int);  // nullptr: ignored
    bool stays_ignored;    // left alone when the program was started with it ignored
};

// The fixed signals; every real-time signal is handled as SIGTERM is, after them.
constexpr HandledSignal fixed_signals[] = {
    {SIGTERM, end_by_signal, true},
    {SIGHUP, end_by_signal, true},
    {SIGQUIT, end_by_signal, true},
    // Signals that no part of the program uses but whose default action ends it.
    {SIGUSR1, end_by_signal, true},
    {SIGUSR2, end_by_signal, true},
    {SIGALRM, end_by_signal, true},
    {SIGVTALRM, end_by_signal, true},
    {SIGPROF, end_by_signal, true},
    {SIGXCPU, end_by_signal, true},
    {SIGSYS, end_by_signal, true},
    {SIGTRAP, end_by_signal, true},
    {SIGPWR, end_by_signal, true},
    {SIGSTKFLT, end_by_signal, true},
    {SIGSEGV, end_by_signal, false},
    {SIGBUS, end_by_signal, false},
    {SIGABRT, end_by_signal, false},
    {SIGILL, end_by_signal, false},
    {SIGFPE, end_by_signal, false},
    {SIGTSTP, stop_until_continued, true},
    {SIGINT, note_interrupt, true},
    {SIGWINCH, note_resize, false},
    {SIGCONT, resume, false},
    {SIGPIPE, nullptr, false},  // a write to a closed pipe fails instead, and is ignored
    {SIGXFSZ, nullptr, false},  // a write past the file size limit fails too
};
constexpr std::size_t most_handled = NSIG;
constexpr std::size_t event_count = 3;
// Room for a handler after the stack has run out (a runaway recursion).
constexpr std::size_t signal_stack_size = 64 * 1024;

static_assert(std::atomic<bool>::is_always_lock_free, "events are set from handlers");

struct SignalRecord {
    bool installed = false;
    int screen_fd = -1;
    int key_fd = -1;
    std::string restore;
    termios saved{};
    termios raw{};
    int wake_read = -1;
    int wake_write = -1;
    std::atomic<bool> events[event_count];
    std::atomic<bool> stop_gave_back{false};
    std::atomic<int> typed_while_stopped{0};  // bytes waiting at the continue, CR made LF
    VtKeyboardSaved console_keyboard;         // fd -1: the keyboard is not in key codes
    std::atomic<std::uint8_t> console_locks{0};
    HandledSignal handled[most_handled] = {};
    std::size_t handled_count = 0;
    sigset_t handled_set{};  // those with a handler, blocked while any handler runs
    struct sigaction previous[most_handled];
    bool replaced[most_handled] = {};
    stack_t previous_stack{};
    bool stack_set = false;
    alignas(16) char stack[signal_stack_size];
};

SignalRecord record;

// A terminal that takes no output (stopped, or full with nobody reading) gets what it takes
// of the restore bytes within this bound: the signal ends or stops the program all the same.
constexpr int restore_bound_ms = 200;

void give_terminal_back() {
    if (record.screen_fd >= 0) write_all_within(record.screen_fd, record.restore, restore_bound_ms);
    vt_give_back_keyboard(record.console_keyboard);
    if (record.key_fd >= 0) tcsetattr(record.key_fd, TCSANOW, &record.saved);
}

void set_signal_mask(int how, int number) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(how, &only, nullptr);
}

// Ends or stops the process as the signal does by default.
void raise_with_default_action(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    set_signal_mask(SIG_UNBLOCK, number);
    raise(number);
}

// Every handler runs with the handled signals blocked, so that none interrupts another.
struct sigaction action_for(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler != nullptr ? handler : SIG_IGN;
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    action.sa_mask = record.handled_set;
    return action;
}

void note(SignalEvent event) {
    int saved_errno = errno;
    record.events[static_cast<int>(event)].store(true);
    char byte = 1;
    if (record.wake_write >= 0 && write(record.wake_write, &byte, 1) < 0) {
        // A full pipe already wakes the wait.
    }
    errno = saved_errno;
}

void note_interrupt(int) {
    note(SignalEvent::interrupt);
}
void note_resize(int) {
    note(SignalEvent::resize);
}

// Keys typed while stopped, under settings that turned CR into LF (the terminal's own, put
// back by the stop), are counted as the start counts those typed before raw mode.
void take_raw_mode_back() {
    termios stopped{};
    bool made_lf = record.key_fd >= 0 && tcgetattr(record.key_fd, &stopped) == 0 &&
                   (stopped.c_iflag & ICRNL) != 0 && (stopped.c_iflag & IGNCR) == 0;
    if (record.key_fd >= 0) tcsetattr(record.key_fd, TCSANOW, &record.raw);
    int waiting = 0;
    if (made_lf && ioctl(record.key_fd, FIONREAD, &waiting) == 0) {
        record.typed_while_stopped.store(waiting);
    }
    if (record.console_keyboard.fd >= 0) {
        vt_take_keyboard_again(record.console_keyboard, record.console_locks.load());
    }
}

// After any stop, SIGSTOP too, while a shell may have put its own settings in.
void resume(int) {
    int saved_errno = errno;
    take_raw_mode_back();
    note(SignalEvent::resume);
    errno = saved_errno;
}

void end_by_signal(int number) {
    give_terminal_back();
    raise_with_default_action(number);
}

void stop_until_continued(int number) {
    int saved_errno = errno;
    give_terminal_back();
    record.stop_gave_back.store(true);
    raise_with_default_action(number);  // the process stops here until it is continued
    set_signal_mask(SIG_BLOCK, number);
    struct sigaction action = action_for(stop_until_continued);
    sigaction(number, &action, nullptr);
    take_raw_mode_back();  // also where no SIGCONT follows: a stop the system refused
    note(SignalEvent::resume);
    errno = saved_errno;
}

void open_wake_pipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
    record.wake_read = ends[0];
    record.wake_write = ends[1];
}

void close_wake_pipe() {
    if (record.wake_read >= 0) close(record.wake_read);
    if (record.wake_write >= 0) close(record.wake_write);
    record.wake_read = -1;
    record.wake_write = -1;
}

void set_signal_stack() {
    stack_t stack{};
    stack.ss_sp = record.stack;
    stack.ss_size = sizeof record.stack;
    record.stack_set = sigaltstack(&stack, &record.previous_stack) == 0;
}

// The table's signals and the real-time ones, listed once at install, so that no handler
// has to ask the system which numbers the real-time signals have.
void list_handled_signals() {
    record.handled_count = 0;
    for (const HandledSignal& fixed : fixed_signals)
        record.handled[record.handled_count++] = fixed;
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        record.handled[record.handled_count++] = {number, end_by_signal, true};
    sigemptyset(&record.handled_set);
    for (std::size_t index = 0; index < record.handled_count; ++index) {
        const HandledSignal& handled = record.handled[index];
        if (handled.handler != nullptr) sigaddset(&record.handled_set, handled.number);
    }
}

void install_handler(std::size_t index) {
    const HandledSignal& handled = record.handled[index];
    struct sigaction& previous = record.previous[index];
    record.replaced[index] = false;
    if (sigaction(handled.number, nullptr, &previous) != 0) return;
    if (handled.stays_ignored && previous.sa_handler == SIG_IGN) return;
    struct sigaction action = action_for(handled.handler);
    record.replaced[index] = sigaction(handled.number, &action, nullptr) == 0;
}

}  // namespace

void install_signal_handling(const SignalTerminal& terminal) {
    remove_signal_handling();
    record.screen_fd = terminal.screen_fd;
    record.key_fd = terminal.key_fd;
    record.restore.assign(terminal.restore);
    record.saved = terminal.saved;
    record.raw = terminal.raw;
    for (std::atomic<bool>& event : record.events)
        event.store(false);
    record.stop_gave_back.store(false);
    record.console_keyboard = VtKeyboardSaved{};
    list_handled_signals();
    // With no terminal to give back, every handler would end as the default action does:
    // only the ignored signals are set (a redirected run then pays for no more).
    bool terminal_to_give_back = terminal.screen_fd >= 0 || terminal.key_fd >= 0;
    if (terminal_to_give_back) {
        open_wake_pipe();
        set_signal_stack();
    }
    for (std::size_t index = 0; index < record.handled_count; ++index) {
        if (terminal_to_give_back || record.handled[index].handler == nullptr)
            install_handler(index);
    }
    record.installed = true;
}

void remove_signal_handling() {
    if (!record.installed) return;
    for (std::size_t index = 0; index < record.handled_count; ++index) {
        if (record.replaced[index]) {
            sigaction(record.handled[index].number, &record.previous[index], nullptr);
        }
        record.replaced[index] = false;
    }
    if (record.stack_set) sigaltstack(&record.previous_stack, nullptr);
    record.stack_set = false;
    close_wake_pipe();
    record.screen_fd = -1;
    record.key_fd = -1;
    record.installed = false;
}

void set_signal_restore(std::string_view restore) {
    sigset_t previous = hold_signals();
    record.restore.assign(restore);
    release_signals(previous);
}

int signal_wake_fd() {
    return record.wake_read;
}

void drain_signal_wake_fd() {
    char bytes[64];
    while (record.wake_read >= 0 && read(record.wake_read, bytes, sizeof bytes) > 0) {
    }
}

sigset_t hold_signals() {
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &record.handled_set, &previous);
    return previous;
}

void release_signals(const sigset_t& previous) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool take_signal_event(SignalEvent event) {
    return record.events[static_cast<int>(event)].exchange(false);
}

void set_signal_console_keyboard(const VtKeyboardSaved& saved, std::uint8_t locks) {
    sigset_t previous = hold_signals();
    record.console_keyboard = saved;
    record.console_locks.store(locks);
    release_signals(previous);
}

void note_signal_console_locks(std::uint8_t locks) {
    record.console_locks.store(locks);
}

void give_back_console_keyboard() {
    sigset_t previous = hold_signals();
    vt_give_back_keyboard(record.console_keyboard);
    record.console_keyboard = VtKeyboardSaved{};
    release_signals(previous);
}

int take_bytes_typed_while_stopped() {
    return record.typed_while_stopped.exchange(0);
}

bool take_stop_give_back() {
    return record.stop_gave_back.exchange(false);
}

void end_as_hung_up() {
    give_terminal_back();
    raise_with_default_action(SIGHUP);
    _exit(128 + SIGHUP);
}

}  // namespace zorble
