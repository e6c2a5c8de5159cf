/*
 * Drives a Terminal against a pseudo-terminal and checks what the other end sees: the settings,
 * the bytes, the window size and how a process ends. The first tests call the terminal functions
 * in the test process itself. The later ones fork a child through start_child, since ending or
 * stopping by a signal needs a process to lose. Such a child sends one-letter words through a
 * pipe, and the parent must hear 'r' (raw mode and restore bytes in place) before it sends a
 * signal. The parent then reads the wait status and compares the settings with those it saved
 * before the fork.
 */
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/streams/standard_streams.h"
#include "platform/terminal/keyboard.h"
#include "terminal_pty.h"

namespace zorble {
namespace {

// Both descriptors are the pty's slave, which still belongs to the Pty: the Terminal only borrows
// it, and a later test checks that terminal_leave keeps it open.
Terminal terminal_on(const Pty& pty) {
    Terminal terminal;
    terminal.screen_fd = pty.slave;
    terminal.key_fd = pty.slave;
    return terminal;
}

// May return more than count bytes, as one read takes up to 64, or fewer when the slave stays
// silent for 5 seconds or reading fails. The time limit starts again with each poll.
std::string read_from_program_side(const Pty& pty, std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        pollfd ready{pty.slave, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0) break;
        char buffer[64];
        ssize_t got = read(pty.slave, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// BRKINT is missing here because raw mode is expected to set it, not clear it.
constexpr tcflag_t cleared_input_flags =
    IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IGNBRK;
constexpr tcflag_t cleared_local_flags = ISIG | ICANON | IEXTEN | ECHO | ECHONL;

TEST(TerminalRawMode, ChangesExactlyTheKeyFlagsAndLeaveGivesTheSettingsBack) {
    Pty pty;
    termios start = settings_of(pty.slave);
    // What raw mode changes is set the other way first, beside flags that it must keep.
    start.c_iflag |= cleared_input_flags | IUTF8 | IMAXBEL;
    // Cleared first so that raw mode's setting of BRKINT shows up as a change.
    start.c_iflag &= ~static_cast<tcflag_t>(BRKINT);
    start.c_oflag |= OPOST | ONLCR;
    start.c_lflag |= cleared_local_flags | ECHOE | ECHOK | TOSTOP;
    // CSIZE is a field of several bits, so it is cleared before a size is put in. HUPCL stands for
    // the control flags that must survive.
    start.c_cflag = (start.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | HUPCL;
    // VMIN 4 and VTIME 3 differ from the 1 and 0 expected in raw mode; the changed VINTR must come
    // through untouched.
    start.c_cc[VMIN] = 4;
    start.c_cc[VTIME] = 3;
    start.c_cc[VINTR] = 1;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &start), 0);
    // Read back instead of reusing start, because tcsetattr reports success even when it could
    // apply only part of what was asked.
    termios before = settings_of(pty.slave);

    Terminal terminal = terminal_on(pty);
    terminal_enter_raw(terminal);
    EXPECT_TRUE(terminal.raw);
    termios raw = before;
    raw.c_iflag = (raw.c_iflag & ~cleared_input_flags) | BRKINT;
    // Only OPOST goes; ONLCR stays set in the expected value, so clearing all output flags would
    // fail the comparison.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~cleared_local_flags;
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    expect_same_settings(raw, settings_of(pty.slave));

    terminal_leave(terminal);
    EXPECT_FALSE(terminal.raw);
    expect_same_settings(before, settings_of(pty.slave));
}

TEST(TerminalRawMode, KeepsKeysTypedBeforeIt) {
    Pty pty;
    send_to_program(pty, "abc");
    read_output_until(pty, "abc");  // the echo: the terminal has taken the keys
    Terminal terminal = terminal_on(pty);
    terminal_enter_raw(terminal);
    // The keys were typed without a newline in line mode, so they become readable only once ICANON
    // is off. A switch that flushed the input would lose them.
    EXPECT_EQ(read_from_program_side(pty, 3), "abc");
    terminal_leave(terminal);
}

TEST(TerminalLeave, WithoutRawModeChangesNothingAndClosesOnlyWhatItOpened) {
    Pty pty;
    termios before = settings_of(pty.slave);
    Terminal terminal = terminal_on(pty);
    terminal_leave(terminal);
    expect_same_settings(before, settings_of(pty.slave));
    // F_GETFD fails on a closed descriptor, so this shows that the slave is still open.
    EXPECT_NE(fcntl(pty.slave, F_GETFD), -1);
}

TEST(TerminalSize, ComesFromTheScreenAndZeroIsUnknown) {
    struct Case {
        unsigned short rows, columns;
        bool known;
    };
    // The 0x80 case shows that one zero dimension is enough to make the whole size unknown.
    for (Case c : {Case{30, 100, true}, Case{0, 0, false}, Case{0, 80, false}}) {
        Pty pty;
        winsize size{c.rows, c.columns, 0, 0};
        ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
        int rows = -1;
        int columns = -1;
        EXPECT_EQ(terminal_size(terminal_on(pty), rows, columns), c.known)
            << c.rows << "x" << c.columns;
        if (c.known) {
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(columns, c.columns);
        }
    }
    int rows = 0;
    int columns = 0;
    EXPECT_FALSE(terminal_size(Terminal{}, rows, columns));
}

TEST(TerminalWrite, ATerminalLeftNonBlockingGetsEveryByte) {
    Pty pty;
    // The flag belongs to the open file description, so it affects whoever writes through this
    // slave. A full terminal then gives EAGAIN instead of blocking.
    ASSERT_EQ(fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK), 0);
    std::string frame;
    // The repeating alphabet makes a lost or doubled piece visible, and holds no '<', so "<end>"
    // occurs only at the end. It also has no newline, which output processing would turn into two
    // bytes. The frame is 200005 bytes long.
    for (int index = 0; index < 200000; ++index)
        frame += static_cast<char>('a' + index % 26);
    frame += "<end>";
    // Far more than the terminal holds: the writer meets a full terminal and must wait.
    std::string seen;
    // The reader must run beside the writer: with nobody emptying the master, the write could not
    // finish.
    std::thread user([&] { seen = read_output_until(pty, "<end>"); });
    terminal_write(terminal_on(pty), frame);
    user.join();
    EXPECT_EQ(seen.size(), frame.size());
    // Compared as a bool so that a failure does not print both long strings.
    EXPECT_TRUE(seen == frame);
}

// The forked children below: each starts from the default actions, makes no core file,
// and keeps no hold on the user's side of the terminal.
void start_clean_child(const Pty& pty) {
    // A hangup comes only when the last descriptor of the master closes, so a copy kept here would
    // defeat the hangup test.
    close(pty.master);
    // SIGUSR1 and SIGRTMIN must stay off this list: ignore_user_signals_then_wait ignores them
    // before this runs and relies on that lasting.
    for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGINT, SIGABRT, SIGSEGV}) {
        signal(number, SIG_DFL);
    }
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The kernel drops the default stop of SIGTSTP in an orphaned process group. A new group is
    // not orphaned while the parent sits in another group of the same session.
    setpgid(0, 0);  // a group of its own, which a stop can stop
}

// A failed open_null passes -1, which dup2 refuses, so that also ends here with status 3. _exit
// skips the exit handlers inherited from the test process.
void redirect(int from_fd, int to_fd) {
    if (dup2(from_fd, to_fd) < 0) _exit(3);
}

int open_null() {
    return open("/dev/null", O_RDWR);
}

// Sums up what terminal_open chose as "screen key ROWSxCOLUMNS", for example "output none 33x90".
// Descriptor 1 is tested first, so "tty" means a screen that terminal_open opened itself.
void describe_screen(int to_parent) {
    Terminal terminal;
    terminal_open(terminal);
    std::string screen = terminal.screen_fd == 1  ? "output"
                         : terminal.screen_opened ? "tty"
                         : terminal.screen_fd < 0 ? "none"
                                                  : "other";
    std::string key = terminal.key_fd == 0 ? "input" : terminal.key_fd < 0 ? "none" : "other";
    std::string words = screen + " " + key + " " + std::to_string(terminal.traits.rows) + "x" +
                        std::to_string(terminal.traits.columns);
    terminal_leave(terminal);
    for (char word : words)
        tell_parent(to_parent, word);
}

void with_output_on_terminal(const Pty& pty, int to_parent) {
    close(pty.master);
    redirect(open_null(), 0);
    redirect(pty.slave, 1);
    describe_screen(to_parent);
}

void with_output_redirected(const Pty& pty, int to_parent) {
    close(pty.master);
    // Only a session leader without a controlling terminal can take one, so setsid comes before
    // TIOCSCTTY. With output on /dev/null, the screen can then be found only through the
    // controlling terminal.
    if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(4);
    redirect(pty.slave, 0);
    redirect(open_null(), 1);
    describe_screen(to_parent);
}

void with_no_terminal(const Pty& pty, int to_parent) {
    close(pty.master);
    // The new session has no controlling terminal and none is taken, which leaves nothing to find.
    if (setsid() < 0) _exit(4);
    redirect(open_null(), 0);
    redirect(open_null(), 1);
    describe_screen(to_parent);
}

TEST(TerminalOpen, TheScreenIsOutputElseTheControllingTerminalElseNone) {
    struct Case {
        ChildBody setup;
        const char* screen;
    };
    const Case cases[] = {
        {with_output_on_terminal, "output none 33x90"},
        {with_output_redirected, "tty input 33x90"},
        {with_no_terminal, "none none 25x80"},
    };
    for (const Case& c : cases) {
        Pty pty;
        // 33x90 differs from the 25x80 expected without a terminal, so the reported size tells
        // where it came from.
        winsize size{33, 90, 0, 0};
        ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
        Child child = start_child(pty, c.setup);
        EXPECT_EQ(hear_all_from_child(child), c.screen);
        int status = wait_for_child(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.screen;
    }
}

// Does not return, so to_parent stays alive for the hook that points to it. The hook sends 'c' for
// a redraw that is not due to a resize, which is how the parent learns of a continue.
void wait_for_keys(int to_parent) {
    Keyboard keyboard;
    keyboard_open(keyboard, 0);
    RedrawHook hook{&to_parent, [](void* context, bool resized) {
                        if (!resized) tell_parent(*static_cast<int*>(context), 'c');
                    }};
    for (;;)
        keyboard_wait_key(keyboard, hook);
}

// What the renderer would have set as the signal ends' restore bytes.
constexpr std::string_view signal_restore = "\x1b[?25h\x1b[?7h\x1b[?1036r\x1b[5;1H";

// 'r' goes out last, since the parent may send its signal as soon as it hears it. Descriptor 0
// becomes the slave because wait_for_keys opens the keyboard on it.
void enter_raw_mode(const Pty& pty, int to_parent) {
    start_clean_child(pty);
    redirect(pty.slave, 0);
    static Terminal terminal;  // the handlers outlive this call
    terminal = terminal_on(pty);
    terminal_enter_raw(terminal);
    terminal_set_restore(terminal, std::string(signal_restore));
    tell_parent(to_parent, 'r');
}

void raw_then_wait(const Pty& pty, int to_parent) {
    enter_raw_mode(pty, to_parent);
    wait_for_keys(to_parent);
}

void raw_then_abort(const Pty& pty, int to_parent) {
    enter_raw_mode(pty, to_parent);
    std::abort();
}

// Depth counts up from 0 and does not meet -1 before the stack runs out; being volatile, the value
// cannot be assumed by the compiler, so the recursion keeps an apparent way out.
volatile int unreachable_depth = -1;

// The volatile block costs at least 4096 bytes a call, so an 8 MiB stack holds fewer than 2048
// calls. Adding block[0] after the inner call keeps this from becoming a loop that uses no stack.
int use_stack(int depth) {
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (depth == unreachable_depth) return block[0];
    return use_stack(depth + 1) + block[0];
}

// The handler for this SIGSEGV cannot run on the exhausted stack, so the case passes only if it
// has an alternate one.
void raw_then_overflow_stack(const Pty& pty, int to_parent) {
    enter_raw_mode(pty, to_parent);
    use_stack(0);
}

struct EndingChild {
    termios before{};
    std::string restore{signal_restore};
    Child child;
};

EndingChild start_in_raw_mode(const Pty& pty, ChildBody body) {
    EndingChild ending;
    // Must be read before the child starts, as the child changes the same terminal.
    ending.before = settings_of(pty.slave);
    ending.child = start_child(pty, body);
    EXPECT_EQ(hear_from_child(ending.child), 'r');
    return ending;
}

// Works after the child's death because the parent holds its own slave and master. The restore
// bytes are searched for, not matched whole, as other output may surround them.
void expect_terminal_given_back(const Pty& pty, const EndingChild& ending) {
    expect_same_settings(ending.before, settings_of(pty.slave));
    EXPECT_NE(read_output_until(pty, ending.restore).find(ending.restore), std::string::npos)
        << "no restore bytes";
}

TEST(TerminalSignals, EndingSignalsGiveTheTerminalBackAndEndByTheSignal) {
    struct Case {
        const char* name;
        ChildBody body;
        int signal;
        bool sent;  // sent by the parent, else raised by the child itself
    };
    const Case cases[] = {
        {"SIGTERM", raw_then_wait, SIGTERM, true},
        {"SIGHUP", raw_then_wait, SIGHUP, true},
        {"SIGQUIT", raw_then_wait, SIGQUIT, true},
        {"SIGSEGV", raw_then_wait, SIGSEGV, true},
        // No part of the program uses these, but each ends it by default.
        {"SIGUSR1", raw_then_wait, SIGUSR1, true},
        {"SIGUSR2", raw_then_wait, SIGUSR2, true},
        {"SIGALRM", raw_then_wait, SIGALRM, true},
        {"SIGVTALRM", raw_then_wait, SIGVTALRM, true},
        {"SIGPROF", raw_then_wait, SIGPROF, true},
        {"SIGXCPU", raw_then_wait, SIGXCPU, true},
        {"SIGSYS", raw_then_wait, SIGSYS, true},
        {"SIGTRAP", raw_then_wait, SIGTRAP, true},
        {"SIGPWR", raw_then_wait, SIGPWR, true},
        {"SIGSTKFLT", raw_then_wait, SIGSTKFLT, true},
        {"SIGRTMIN", raw_then_wait, SIGRTMIN, true},
        {"SIGRTMIN+7", raw_then_wait, SIGRTMIN + 7, true},
        {"SIGRTMAX", raw_then_wait, SIGRTMAX, true},
        {"abort", raw_then_abort, SIGABRT, false},
        {"stack overflow", raw_then_overflow_stack, SIGSEGV, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        EndingChild ending = start_in_raw_mode(pty, c.body);
        // An empty string is found in any output, which would make the restore check pass for
        // nothing.
        ASSERT_FALSE(ending.restore.empty());
        if (c.sent) {
            // Without this, settings that had never changed would later look like settings given
            // back.
            EXPECT_EQ(settings_of(pty.slave).c_lflag & ICANON, 0u) << "the child is not raw";
            kill(ending.child.pid, c.signal);
        }
        int status = wait_for_child(ending.child);
        // The child must die by the signal itself; a handler that ended with _exit would show as a
        // normal exit. The -1 of a wait that timed out fails this check too.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
        expect_terminal_given_back(pty, ending);
    }
}

void ignore_user_signals_then_wait(const Pty& pty, int to_parent) {
    signal(SIGUSR1, SIG_IGN);
    signal(SIGRTMIN, SIG_IGN);
    raw_then_wait(pty, to_parent);
}

TEST(TerminalSignals, ASignalIgnoredAtStartStaysIgnored) {
    Pty pty;
    // Had either of the first two signals not been ignored, the child would end by it and the
    // status would not name SIGTERM.
    EndingChild ending = start_in_raw_mode(pty, ignore_user_signals_then_wait);
    kill(ending.child.pid, SIGUSR1);
    kill(ending.child.pid, SIGRTMIN);
    kill(ending.child.pid, SIGTERM);  // after the others: signals of one process come in order
    int status = wait_for_child(ending.child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    expect_terminal_given_back(pty, ending);
}

// A write past the file size limit fails as any failed write does, and the run goes on.
void raw_then_write_past_size_limit(const Pty& pty, int to_parent) {
    enter_raw_mode(pty, to_parent);
    // With a limit of 0, writing a byte to a regular file raises SIGXFSZ, which ends a process by
    // default. Pipes and terminals are not limited, so the child can still report.
    rlimit no_room{0, 0};
    setrlimit(RLIMIT_FSIZE, &no_room);
    std::string name =
        (std::filesystem::temp_directory_path() / "zorble-size-limit-XXXXXX").string();
    // mkstemp writes the chosen name over the X's, so it needs the string's own buffer. Creating
    // an empty file is allowed under the limit.
    int file = mkstemp(name.data());
    if (file < 0) {
        tell_parent(to_parent, 'n');  // no file to write: the write would fail for that alone
        return;
    }
    // The open descriptor keeps the file usable, and it vanishes when the child ends, even by a
    // signal.
    unlink(name.c_str());
    write_all(file, "bytes past the limit");
    tell_parent(to_parent, 'w');
    wait_for_keys(to_parent);
}

TEST(TerminalSignals, AWritePastTheFileSizeLimitFailsAndTheRunGoesOn) {
    Pty pty;
    EndingChild ending = start_in_raw_mode(pty, raw_then_write_past_size_limit);
    // A child killed by the write sends nothing, so this gives 0 and the check for 'w' fails.
    char heard = hear_from_child(ending.child);
    ASSERT_NE(heard, 'n') << "no file could be made to write to";
    EXPECT_EQ(heard, 'w') << "ended by the write";
    kill(ending.child.pid, SIGTERM);
    int status = wait_for_child(ending.child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    expect_terminal_given_back(pty, ending);
}

// Fills the terminal's buffer, with nobody reading, until it takes no more.
void raw_then_fill_the_terminal(const Pty& pty, int to_parent) {
    enter_raw_mode(pty, to_parent);
    // Non-blocking only for the filling: the last write then fails instead of hanging. The old
    // flags are put back so that the signal meets an ordinary blocking terminal; the parent's
    // inherited slave shares them.
    int flags = fcntl(pty.slave, F_GETFL);
    fcntl(pty.slave, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(pty.slave, block.data(), block.size()) > 0) {
    }
    fcntl(pty.slave, F_SETFL, flags);
    tell_parent(to_parent, 'f');
    wait_for_keys(to_parent);
}

// A terminal that takes no output, its output stopped (as XOFF stops it) or its buffer full
// with nobody reading: the restore bytes go as far as they can within a short bound, and
// the signal ends or stops the program all the same, the settings given back.
TEST(TerminalSignals, ATerminalThatTakesNoOutputStillLetsASignalEndOrStop) {
    struct Case {
        const char* name;
        bool output_stopped;  // else the buffer is full
        int signal;
    };
    const Case cases[] = {
        {"stopped, SIGTERM", true, SIGTERM}, {"stopped, SIGHUP", true, SIGHUP},
        {"stopped, SIGTSTP", true, SIGTSTP}, {"full, SIGTERM", false, SIGTERM},
        {"full, SIGTSTP", false, SIGTSTP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        EndingChild ending =
            start_in_raw_mode(pty, c.output_stopped ? raw_then_wait : raw_then_fill_the_terminal);
        if (c.output_stopped) {
            // Stopping the output from the parent's descriptor holds for the terminal as a whole,
            // the child's writes included.
            ASSERT_EQ(tcflow(pty.slave, TCOOFF), 0);
        } else {
            ASSERT_EQ(hear_from_child(ending.child), 'f');
        }
        kill(ending.child.pid, c.signal);
        int status = wait_for_child(ending.child, c.signal == SIGTSTP);
        if (c.signal == SIGTSTP) {
            EXPECT_TRUE(WIFSTOPPED(status)) << "status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        }
        // Only the settings are compared, as the restore bytes may not have got through.
        expect_same_settings(ending.before, settings_of(pty.slave));
        tcflow(pty.slave, TCOON);
        if (c.signal == SIGTSTP && WIFSTOPPED(status)) {
            // SIGKILL goes first so that SIGCONT cannot let the child run on; the wait then
            // collects it.
            kill(ending.child.pid, SIGKILL);
            kill(ending.child.pid, SIGCONT);
            wait_for_child(ending.child);
        }
    }
}

TEST(TerminalSignals, StopGivesTheTerminalBackAndContinueTakesRawModeAgain) {
    Pty pty;
    EndingChild ending = start_in_raw_mode(pty, raw_then_wait);
    termios raw = settings_of(pty.slave);

    kill(ending.child.pid, SIGTSTP);
    int status = wait_for_child(ending.child, true);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    expect_terminal_given_back(pty, ending);

    kill(ending.child.pid, SIGCONT);
    // Waiting for the redraw word also makes sure the child has run again before its settings are
    // read.
    EXPECT_EQ(hear_from_child(ending.child), 'c') << "no redraw after the continue";
    expect_same_settings(raw, settings_of(pty.slave));

    kill(ending.child.pid, SIGTERM);
    status = wait_for_child(ending.child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // After a stop and a continue, the end must still give back the first settings, not the raw
    // ones.
    expect_same_settings(ending.before, settings_of(pty.slave));
}

TEST(TerminalSignals, ContinueAfterAStopThatCannotBeCaughtTakesRawModeAgain) {
    Pty pty;
    EndingChild ending = start_in_raw_mode(pty, raw_then_wait);
    termios raw = settings_of(pty.slave);
    kill(ending.child.pid, SIGSTOP);
    int status = wait_for_child(ending.child, true);
    ASSERT_TRUE(WIFSTOPPED(status));
    // SIGSTOP runs no handler, so the terminal is still raw here. Without this change the later
    // comparison would hold even if the child did nothing on continue.
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &ending.before), 0);  // as a shell does

    kill(ending.child.pid, SIGCONT);
    EXPECT_EQ(hear_from_child(ending.child), 'c') << "no redraw after the continue";
    expect_same_settings(raw, settings_of(pty.slave));
    kill(ending.child.pid, SIGKILL);
    wait_for_child(ending.child);
}

TEST(TerminalSignals, HangupOfTheKeyTerminalEndsAsSighup) {
    Pty pty;
    EndingChild ending = start_in_raw_mode(pty, raw_then_wait);
    // This is the last master descriptor, as the child closed its copy. enter_raw_mode does not
    // make the pty a controlling terminal, so the child has to notice the hangup on its key input
    // and end by SIGHUP itself.
    close(pty.master);
    // Back to the value of an unopened end, so the number of a closed descriptor is not kept.
    pty.master = -1;
    int status = wait_for_child(ending.child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

}  // namespace
}  // namespace zorble
