#include "e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/pc/cp437.h"

extern char** environ;

namespace zorble {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor of ours that the launched program must not inherit, kept above the three
// standard ones even when the test runner was started with one of them closed.
int keep_private(int fd) {
    // Callers pass the result of open() straight in, so errno still holds the reason for a failure
    // here.
    if (fd < 0) throw std::runtime_error(std::string("descriptor: ") + std::strerror(errno));
    if (fd > 2) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
    }
    // Picks the lowest free number from 3 up. A stream left at 0, 1 or 2 could be overwritten by
    // the dup2 calls in run_program before it is copied to its own place.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Marks the descriptor closed with -1, so closing twice does nothing and a test for fd >= 0
// elsewhere means "still open".
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Writes everything even to a non-blocking descriptor. It gives up at the deadline or on an error
// other than EAGAIN and EINTR, and the caller is not told that bytes are left over.
void write_all(int fd, std::string_view bytes) {
    auto deadline = Clock::now() + default_timeout;
    while (!bytes.empty() && Clock::now() < deadline) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // Waits at most 100 ms at a time, so that the deadline is looked at again even if the
            // other side never reads.
            pollfd writable{fd, POLLOUT, 0};
            poll(&writable, 1, 100);
        } else if (written < 0 && errno != EINTR) {
            return;
        }
    }
}

// Reads to the end instead of asking for the size first, as files under /proc report a size of 0.
// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorble-e2e-XXXXXX").string();
    // mkdtemp replaces the X letters in place, so the string must be writable and holds the real
    // folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    return pattern;
}

// Takes both common spellings in either case: "en_US.UTF-8" and "C.utf8" both count.
bool locale_is_utf8(const std::string& lang) {
    std::string lower;
    for (char c : lang)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// A Latin-1 terminal (xterm in its 8-bit mode, or one behind luit): libvterm knows no
// Latin-1 set, so it is fed the UTF-8 form of what the terminal shows.
bool is_latin1(const std::string& lang) {
    std::string lower;
    for (char c : lang)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the end of the name is compared, so "en_US.ISO-8859-1" matches and "en_US.ISO-8859-15"
    // does not.
    return lower.ends_with("iso-8859-1") || lower.ends_with("iso8859-1");
}

void feed_screen(VTerm* terminal, const std::string& lang, const char* bytes, std::size_t size) {
    if (!is_latin1(lang)) {
        vterm_input_write(terminal, bytes, size);
        return;
    }
    std::string shown;
    for (std::size_t at = 0; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // From 0xA0 up, a Latin-1 byte has the number of its Unicode character and takes two bytes
        // in UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. Lower bytes, the C1
        // controls included, pass unchanged.
        if (byte >= 0xA0) {
            shown += static_cast<char>(0xC0 | (byte >> 6));
            shown += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            shown += static_cast<char>(byte);
        }
    }
    vterm_input_write(terminal, shown.data(), shown.size());
}

// The environment of the test runner without what says which terminal, locale or remote
// session it runs in; the session's own entries are added after.
std::vector<std::string> program_environment(const SessionOptions& options) {
    static const std::vector<std::string> dropped = {
        "TERM", "LANG", "LANGUAGE", "COLUMNS", "LINES", "SSH_CONNECTION", "SSH_TTY", "TMUX", "STY"};
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        // The whole LC_ family goes, since an LC_ALL or LC_CTYPE from the runner would take
        // precedence over the session's LANG.
        bool drop = name.rfind("LC_", 0) == 0;
        for (const auto& d : dropped)
            drop = drop || name == d;
        if (!drop) entries.push_back(text);
    }
    // An empty term or lang leaves the variable unset, which is not the same as setting it to an
    // empty value.
    if (!options.term.empty()) entries.push_back("TERM=" + options.term);
    if (!options.lang.empty()) entries.push_back("LANG=" + options.lang);
    // These are appended without looking for the same name above: an entry does not replace an
    // earlier one.
    for (const auto& extra : options.environment)
        entries.push_back(extra);
    return entries;
}

// The pointers borrow the strings' own storage, so the vector must stay alive and unchanged until
// the exec. The null at the end is what exec takes as the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Descriptor numbers opened before the fork, which stay valid in the child. With a terminal,
// several of them may be the same slave descriptor.
struct ProgramStreams {
    int input = -1;
    int output = -1;
    int errors = -1;
    int terminal = -1;  // the terminal to take as foreground job, or -1
};

// In the program's process: its own process group, the terminal's foreground group,
// default signal handling, the three streams, nothing else open; then the program.
[[noreturn]] void run_program(const ProgramStreams& streams, char** argv, char** envp) {
    // The shell makes the same call for this process. Whichever runs first, the group exists
    // before either side relies on it.
    setpgid(0, 0);
    if (streams.terminal >= 0) {
        // tcsetpgrp from a background group raises SIGTTOU, which would stop this process before
        // the exec. Ignoring it lets the call go through; the loop below resets it.
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(streams.terminal, getpid());
    }
    // Ignored signals stay ignored across exec, so without this the program would inherit the
    // SIGPIPE setting of the PtySession constructor and the SIGTTOU one above. The calls for
    // SIGKILL and SIGSTOP fail without effect.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    // The signal mask also survives exec; a signal blocked in the test runner would otherwise
    // never reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 leaves close-on-exec off on the copies, so the three streams survive the exec while
    // their sources do not.
    dup2(streams.input, 0);
    dup2(streams.output, 1);
    dup2(streams.errors, 2);
    close_range(3, ~0U, 0);
    execvpe(argv[0], argv, envp);
    // 127 is the status a shell gives for a command it cannot run. _exit skips the exit handlers
    // and stream buffers copied from the test runner by the fork.
    _exit(127);
}

// The stand-in shell: leads the terminal's session, starts the program as its foreground
// job and reports the program's pid, then every stop, continuation and the end.
[[noreturn]] void run_shell(const ProgramStreams& streams, int reports, char** argv, char** envp) {
    // A new session has no controlling terminal yet, which the next call needs in order to take
    // the slave as one. Job control and tcsetpgrp in the program depend on it.
    setsid();
    if (streams.terminal >= 0) ioctl(streams.terminal, TIOCSCTTY, 0);
    pid_t program = fork();
    if (program == 0) run_program(streams, argv, envp);
    if (program > 0) setpgid(program, program);
    // A hangup of the terminal sends SIGHUP to the session leader. Ignored, it cannot end this
    // process before the program's end has been reported.
    signal(SIGHUP, SIG_IGN);
    // The first report is the pid, and those after it are wait statuses. They are bare ints
    // without a tag, so take_job_reports tells them apart by order alone.
    write_all(reports, std::string_view(reinterpret_cast<const char*>(&program), sizeof program));
    if (program < 0) _exit(1);
    // Closes everything but the report pipe. A slave descriptor kept here would hold the terminal
    // open, and the master would not report EIO after the program's end. With reports at 3 the
    // first range is empty and that call changes nothing.
    close_range(3, static_cast<unsigned>(reports) - 1, 0);
    close_range(static_cast<unsigned>(reports) + 1, ~0U, 0);
    for (;;) {
        int status = 0;
        // The two flags make waitpid return for stops and continuations too, not just for the end.
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) continue;
            _exit(1);
        }
        write_all(reports, std::string_view(reinterpret_cast<const char*>(&status), sizeof status));
        // Leaving closes the last write end of the pipe, which the session reads as the end of the
        // reports.
        if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
    }
}

// The PC's colours as the program sends them where the terminal takes direct colour.
constexpr std::uint8_t pc_rgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Only an exact match of all three parts counts: AA 55 00 gives 6, while a shade one step off
// gives unmapped_colour.
int pc_colour_of_rgb(const VTermColor& colour) {
    for (int pc = 0; pc < 16; ++pc) {
        if (colour.rgb.red == pc_rgb[pc][0] && colour.rgb.green == pc_rgb[pc][1] &&
            colour.rgb.blue == pc_rgb[pc][2]) {
            return pc;
        }
    }
    return unmapped_colour;
}

int colour_from(const VTermColor& colour) {
    // Asked first, since "default" is a mark that a colour carries beside its RGB or indexed kind.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return default_colour;
    }
    if (VTERM_COLOR_IS_RGB(&colour)) return pc_colour_of_rgb(colour);
    if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return unmapped_colour;
    // ANSI index back to PC colour: red and blue change places, bright stays.
    int a = colour.indexed.idx;
    // Bits 0 and 2 change places, bits 1 and 3 stay: ANSI 1 (red) becomes 4, and ANSI 12 (bright
    // blue) becomes 1 | 8 = 9.
    return ((a & 1) << 2) | (a & 2) | ((a & 4) >> 2) | (a & 8);
}

// The system call a process sleeps in, as /proc/PID/syscall tells it (the number, then the
// arguments in hexadecimal): whether it ends by itself after a time. "running" and an
// unreadable file count as timed, since the process is then not known to wait.
bool waits_with_timeout(const std::string& call) {
    std::istringstream fields(call);
    long number = -1;
    if (!(fields >> number)) return true;
    unsigned long long argument[6] = {};
    for (auto& value : argument)
        fields >> std::hex >> value;
    // The calls inside #ifdef do not exist on every architecture; arm64, for one, has only the
    // newer forms.
    switch (number) {
#ifdef SYS_poll
        case SYS_poll:
            // The timeout is an int in a wider register, so the cast turns 0xffffffff back into
            // -1, which means no limit.
            return static_cast<int>(argument[2]) >= 0;
#endif
#ifdef SYS_select
        case SYS_select:
            // The timeout is a pointer here, and a null one waits forever. ppoll and pselect6
            // below follow the same rule.
            return argument[4] != 0;
#endif
#ifdef SYS_epoll_wait
        case SYS_epoll_wait:
            return static_cast<int>(argument[3]) >= 0;
#endif
        case SYS_epoll_pwait:
            return static_cast<int>(argument[3]) >= 0;
        case SYS_ppoll:
            return argument[2] != 0;
        case SYS_pselect6:
            return argument[4] != 0;
        case SYS_nanosleep:
        case SYS_clock_nanosleep:
            return true;
        default:
            // Any other system call, a blocking read for instance, counts as a wait without a
            // timeout.
            return number < 0;  // -1: asleep outside a system call
    }
}

// One character of typed text: an ASCII byte or a whole UTF-8 sequence.
size_t character_length(std::string_view text) {
    // The first byte is taken whatever it is, so the caller always advances; the text must not be
    // empty. C3 A9 gives 2, as A9 has the top bits 10 of a continuation byte.
    size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

}  // namespace

PtySession::PtySession(SessionOptions options) : options_(std::move(options)) {
    signal(SIGPIPE, SIG_IGN);  // a write to the input pipe of a program that has ended
    terminal_ = vterm_new(options_.rows, options_.columns);
    // A Latin-1 session also needs UTF-8 mode, because feed_screen converts its bytes before
    // libvterm gets them.
    vterm_set_utf8(terminal_, locale_is_utf8(options_.lang) || is_latin1(options_.lang) ? 1 : 0);
    vterm_output_set_callback(terminal_, &PtySession::reply_to_program, this);
    screen_ = vterm_obtain_screen(terminal_);
    // libvterm keeps the addresses of callbacks_ and of this object, so the session must not move
    // while the terminal exists. They are set before the reset, so that the properties it reports
    // reach on_property.
    callbacks_.settermprop = &PtySession::on_property;
    callbacks_.bell = &PtySession::on_bell;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    folder_ = make_folder();
    // Comes last, since the launch creates files in the folder and already feeds output to the
    // screen while it waits for the pid.
    start();
}

// The program is killed and the shell reaped before the descriptors close, so neither outlives the
// session. The error_code form of remove_all keeps a failed clean-up from throwing out of the
// destructor.
PtySession::~PtySession() {
    kill_and_reap();
    close_fd(master_fd_);
    close_fd(slave_fd_);
    close_fd(input_fd_);
    close_fd(reports_fd_);
    vterm_free(terminal_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Returns once the first report has come or the report pipe has closed. A known pid means that the
// program's process exists, not that its exec has already happened.
void PtySession::start() {
    if (options_.with_terminal) open_terminal();
    ProgramStreams streams;
    streams.terminal = slave_fd_;
    streams.input = open_program_input();
    streams.output = open_program_output();
    streams.errors = options_.with_terminal ? slave_fd_ : create_file("errors");
    int reports[2];
    if (pipe2(reports, O_CLOEXEC) < 0) throw std::runtime_error("pipe failed");
    reports_fd_ = keep_private(reports[0]);
    // Lets take_job_reports read at any time and get EAGAIN instead of blocking the test.
    fcntl(reports_fd_, F_SETFL, fcntl(reports_fd_, F_GETFL) | O_NONBLOCK);
    int reports_write = keep_private(reports[1]);

    std::vector<std::string> arguments = options_.command;
    std::vector<std::string> environment = program_environment(options_);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);
    shell_pid_ = fork();
    if (shell_pid_ < 0) throw std::runtime_error("fork failed");
    if (shell_pid_ == 0) run_shell(streams, reports_write, argv.data(), envp.data());

    // While the session held its own copy of the write end, reading the pipe could never show that
    // the shell is gone.
    close(reports_write);
    // The child has its own copies. The slave alone is kept, since the session asks it for
    // settings and unread keys until the program ends.
    for (int fd : {streams.input, streams.output, streams.errors}) {
        if (fd != slave_fd_) close(fd);
    }
    if (!came_true([this] { return program_pid_ != -1 || reports_fd_ < 0; }, default_timeout)) {
        throw std::runtime_error("the program did not start");
    }
    feed_input_pipe();
}

void PtySession::open_terminal() {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
    // The size is given at creation, so the program finds the right rows and columns at its first
    // question.
    if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) < 0) {
        throw std::runtime_error("openpty failed");
    }
    master_fd_ = keep_private(master_fd_);
    slave_fd_ = keep_private(slave_fd_);
    // Only the master becomes non-blocking. The slave is the program's own stream and must block
    // as a real terminal does.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    // Taken before the program can change anything; tests compare later settings with this copy.
    tcgetattr(slave_fd_, &settings_before_);
}

// The caller closes the returned descriptor after the fork, unless it is the slave, which the
// session goes on using.
int PtySession::open_program_input() {
    if (options_.input == InputFrom::pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) < 0) throw std::runtime_error("pipe failed");
        input_fd_ = keep_private(ends[1]);
        // The two pipe ends have separate status flags, so the program's reading end still blocks.
        fcntl(input_fd_, F_SETFL, fcntl(input_fd_, F_GETFL) | O_NONBLOCK);
        input_pending_ = options_.input_bytes;
        input_closing_ = !options_.keep_input_open;
        return keep_private(ends[0]);
    }
    if (options_.input == InputFrom::file) {
        std::string path = options_.input_path;
        if (path.empty()) {
            path = folder_ + "/input";
            // The temporary stream is closed at the end of this statement, so the open below finds
            // all the bytes on disk.
            std::ofstream(path, std::ios::binary) << options_.input_bytes;
        }
        return keep_private(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (options_.with_terminal) return slave_fd_;
    return keep_private(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

int PtySession::open_program_output() {
    if (options_.output == OutputTo::file) return create_file("output");
    if (options_.with_terminal) return slave_fd_;
    return keep_private(open("/dev/null", O_WRONLY | O_CLOEXEC));
}

int PtySession::create_file(const std::string& name) const {
    std::string path = folder_ + "/" + name;
    return keep_private(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

void PtySession::send(std::string_view bytes) {
    write_to_program(bytes);
}

// The key's own answer: once the program has read every byte of the key, answered with
// output and gone back to waiting, everything it wrote is in the terminal's buffer, and the
// last read takes it all. Output alone could be the late answer to an earlier key or the
// start's frame, and a key just written may not have reached the program's side yet.
::testing::AssertionResult PtySession::press(std::string_view key) {
    if (!ready_within(default_timeout)) {
        return failure("not ready for the key " + printable(key));
    }
    // Both marks are taken after the wait above, which has also read the earlier output, so what
    // is counted from here belongs to this key. With 4000 bytes read before, a three-byte key
    // needs a count of at least 4003.
    size_t output_before = received_.size();
    long long read_before = bytes_read();
    send(key);
    bool answered = came_true(
        [&] {
            return bytes_read() >= read_before + static_cast<long long>(key.size()) &&
                   received_.size() > output_before && ready_for_keys();
        },
        default_timeout);
    // Done on failure too, so that the message shows the newest screen.
    take_terminal_output();
    if (!answered) return failure("the key " + printable(key) + " was not answered");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::type(std::string_view text) {
    // Each character waits for its own answer before the next is sent, and the first unanswered
    // one ends the typing with its message.
    while (!text.empty()) {
        size_t length = character_length(text);
        if (auto pressed = press(text.substr(0, length)); !pressed) return pressed;
        text.remove_prefix(length);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::press_until_end(std::string_view key,
                                                       std::chrono::milliseconds interval) {
    // Serves a prompt that discards keys for a while: the key is sent again after each interval
    // until the end is reported. The loop tests ended_ itself, so a round that runs out is no
    // failure.
    auto deadline = Clock::now() + default_timeout;
    while (!ended_ && Clock::now() < deadline) {
        send(key);
        came_true([this] { return ended_; }, interval);
    }
    if (!ended_) return failure("no end after pressing " + printable(key) + " again and again");
    return ::testing::AssertionSuccess();
}

// Bytes join the end of the queue. What the pipe cannot take now is written by later polling
// rounds, so the order holds.
void PtySession::send_input(std::string_view bytes) {
    input_pending_ += bytes;
    feed_input_pipe();
}

void PtySession::close_input() {
    // Only a request while bytes are pending: feed_input_pipe closes the pipe after the last of
    // them is written.
    input_closing_ = true;
    feed_input_pipe();
}

bool PtySession::input_pipe_drained() const {
    int unread = 0;
    // On Linux, FIONREAD on the writing end counts the bytes that the reader has not yet taken.
    if (input_fd_ >= 0 && ioctl(input_fd_, FIONREAD, &unread) < 0) return false;
    return input_pending_.empty() && unread == 0;
}

void PtySession::send_signal(int number) {
    // After the end the shell has reaped the program, and its pid may already belong to another
    // process.
    if (program_pid_ > 0 && !ended_) kill(program_pid_, number);
}

void PtySession::resize(int rows, int columns) {
    options_.rows = rows;
    options_.columns = columns;
    // The screen changes size before the kernel tells the program with SIGWINCH, so its redraw
    // meets the new size.
    vterm_set_size(terminal_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (master_fd_ >= 0) ioctl(master_fd_, TIOCSWINSZ, &size);
}

::testing::AssertionResult PtySession::wait_until(const std::function<bool()>& condition,
                                                  std::chrono::milliseconds timeout) {
    if (!came_true(condition, timeout)) {
        return failure("the awaited condition was not met within " +
                       std::to_string(timeout.count()) + " ms");
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::wait_ready() {
    if (!ready_within(default_timeout)) return failure("the program never waited for a key");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::wait_for_row(int row, std::string_view text) {
    // The whole row must match, and row_text drops trailing spaces, so the awaited text must not
    // end in one.
    if (!came_true([&] { return row_text(row) == text; }, default_timeout)) {
        return failure("row " + std::to_string(row) + " never read \"" + std::string(text) + "\"");
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::wait_for_end() {
    if (!came_true([this] { return ended_; }, default_timeout)) return failure("no end");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::wait_for_stop() {
    if (!came_true([this] { return stopped_; }, default_timeout)) return failure("no stop");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::wait_until_idle() {
    // Asks less than ready_within: neither raw mode nor the cursor matters, only a sleep without a
    // time limit.
    bool idle = came_true([this] { return waiting_without_timeout(); }, default_timeout);
    take_terminal_output();
    if (!idle) return failure("the program never waited without a timeout");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::failure(std::string_view what) const {
    return ::testing::AssertionFailure() << what << "\n" << describe();
}

bool PtySession::came_true(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
    // The condition is tested before any waiting, so one that already holds succeeds even with a
    // timeout of zero. State changes only inside pump, on this thread, so a condition never sees a
    // half-made update.
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (ended_ && master_fd_ < 0) return false;  // all is read: nothing changes any more
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return false;
        // Settings and sleeping states change without output: look again at least every 20 ms.
        pump(std::min(left, std::chrono::milliseconds(20)));
    }
}

bool PtySession::ready_within(std::chrono::milliseconds timeout) {
    bool ready = came_true([this] { return ready_for_keys(); }, timeout);
    take_terminal_output();  // all the program wrote before it went to wait
    return ready;
}

bool PtySession::raw_mode() const {
    // The slave is closed at the program's end, so from then on the answer is false.
    if (slave_fd_ < 0) return false;
    termios settings{};
    if (tcgetattr(slave_fd_, &settings) < 0) return false;
    return (settings.c_lflag & (ICANON | ECHO)) == 0;
}

bool PtySession::late_answers_sent() const {
    // The marks are sized in answer(), at the first question met. Until then the count is 0, which
    // is already enough for a session without late answers.
    return std::count(late_questions_asked_.begin(), late_questions_asked_.end(), true) ==
               static_cast<std::ptrdiff_t>(options_.late_answers.size()) &&
           due_replies_.empty();
}

bool PtySession::input_taken() const {
    return bytes_read() >= reads_expected_;
}

bool PtySession::keys_unread() const {
    int unread = 0;
    return slave_fd_ >= 0 && ioctl(slave_fd_, FIONREAD, &unread) == 0 && unread > 0;
}

// With cursor_in_cell, a hidden terminal cursor is the sign of readiness instead of a shown one.
// Unread keys rule it out because the program would wake for them at once.
bool PtySession::ready_for_keys() const {
    bool cursor_shown = options_.cursor_in_cell ? !cursor_visible_ : cursor_visible_;
    return !ended_ && !stopped_ && raw_mode() && cursor_shown && !keys_unread() &&
           waiting_without_timeout();
}

// Read between two looks at the process that find it asleep with no switch in between, so
// that the system call seen is the one it sleeps in.
bool PtySession::waiting_without_timeout() const {
    if (program_pid_ <= 0) return false;
    const std::string proc = "/proc/" + std::to_string(program_pid_);
    std::string before = read_file(proc + "/status");
    std::string call = read_file(proc + "/syscall");
    std::string after = read_file(proc + "/status");
    // The status file holds the context switch counters. A process that woke and slept again
    // between the two reads gives different text, even though its state is S both times.
    return before == after && before.find("\nState:\tS") != std::string::npos &&
           !waits_with_timeout(call);
}

// rchar counts the bytes of all read calls, files as well as the terminal, so it is useful as a
// difference and not as a number of keys. An unreadable file gives -1.
long long PtySession::bytes_read() const {
    std::ifstream io("/proc/" + std::to_string(program_pid_) + "/io");
    std::string name;
    long long count = -1;
    while (io >> name >> count) {
        if (name == "rchar:") return count;
    }
    return -1;
}

bool PtySession::sleeping() const {
    std::string stat = read_file("/proc/" + std::to_string(program_pid_) + "/stat");
    // The process name stands in parentheses and may itself contain a parenthesis or a space, so
    // the last one is sought. The state letter is two places after it, as in ") S".
    size_t after_name = stat.rfind(')');
    return after_name != std::string::npos && after_name + 2 < stat.size() &&
           stat[after_name + 2] == 'S';
}

termios PtySession::settings_now() const {
    // Stays all zero when there is no terminal or the program has ended; settings_after_ holds the
    // final ones.
    termios settings{};
    if (slave_fd_ >= 0) tcgetattr(slave_fd_, &settings);
    return settings;
}

ScreenCell PtySession::cell(int row, int column) const {
    VTermScreenCell raw{};
    ScreenCell result;
    // Rows and columns count from 1 here and from 0 in libvterm. A position off the screen gives a
    // default cell.
    if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw) == 0) return result;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
        // libvterm marks the second column of a wide character with -1. It adds no glyph, so a
        // row's text holds the character once, without a gap.
        if (raw.chars[i] != static_cast<uint32_t>(-1))
            append_utf8(result.glyph, static_cast<char32_t>(raw.chars[i]));
    }
    if (raw.chars[0] == 0) result.glyph.push_back(' ');
    // Tells a space that was written from a cell that was erased or never written; both have a
    // space as their glyph.
    result.painted = raw.chars[0] != 0;
    result.foreground = colour_from(raw.fg);
    result.background = colour_from(raw.bg);
    result.blink = raw.attrs.blink != 0;
    result.bold = raw.attrs.bold != 0;
    result.underline = raw.attrs.underline != 0;
    result.reverse = raw.attrs.reverse != 0;
    return result;
}

std::string PtySession::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= options_.columns; ++column)
        text += cell(row, column).glyph;
    // For a blank row the search gives npos, and npos + 1 wraps to 0, which leaves an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

::testing::AssertionResult PtySession::row_reads(int row, std::string_view text) const {
    // Looks once at the screen as it is; wait_for_row is the form that waits.
    const std::string shown = row_text(row);
    if (shown == text) return ::testing::AssertionSuccess();
    return failure("row " + std::to_string(row) + " reads \"" + printable(shown) + "\", not \"" +
                   printable(text) + "\"");
}

CursorState PtySession::cursor() const {
    VTermPos position{};
    // The position comes from libvterm, while visibility, shape and blinking are those last
    // reported to on_property.
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return CursorState{.row = position.row + 1,
                       .column = position.col + 1,
                       .visible = cursor_visible_,
                       .shape = cursor_shape_,
                       .blinking = cursor_blinking_};
}

std::string PtySession::describe() const {
    std::ostringstream out;
    out << "process: ";
    if (!ended_) {
        out << (stopped_ ? "stopped" : "running");
    } else if (end_.exited) {
        out << "exited with " << end_.exit_status;
    } else {
        out << "ended by signal " << end_.signal;
    }
    CursorState at = cursor();
    out << "; cursor at row " << at.row << ", column " << at.column
        << (at.visible ? ", shown" : ", hidden") << "; bells " << bells_ << "\n";
    for (int row = 1; row <= options_.rows; ++row) {
        out << (row < 10 ? " " : "") << row << "|" << row_text(row) << "\n";
    }
    return out.str();
}

void PtySession::write_to_screen(std::string_view bytes) {
    // Goes to libvterm only: received_ does not grow, and no scripted question is looked for in
    // these bytes.
    feed_screen(terminal_, options_.lang, bytes.data(), bytes.size());
}

std::string PtySession::output_bytes() const {
    return read_file(folder_ + "/output");
}

std::string PtySession::error_bytes() const {
    return read_file(folder_ + "/errors");
}

void PtySession::pump(std::chrono::milliseconds wait) {
    pollfd watched[3];
    nfds_t count = 0;
    // poll gets only the descriptors still in use. The input pipe is watched just while bytes are
    // pending, since an empty queue would make a writable pipe wake every round.
    if (master_fd_ >= 0) watched[count++] = pollfd{master_fd_, POLLIN, 0};
    if (reports_fd_ >= 0) watched[count++] = pollfd{reports_fd_, POLLIN, 0};
    if (input_fd_ >= 0 && !input_pending_.empty()) {
        watched[count++] = pollfd{input_fd_, POLLOUT, 0};
    }
    if (!due_replies_.empty()) {
        // Rounded up, so that the wake-up is not just before the due time: 2.3 ms becomes 3. An
        // overdue reply gives 0, and the caller's wait stays the upper limit.
        auto until_due =
            std::chrono::ceil<std::chrono::milliseconds>(due_replies_.front().at - Clock::now());
        wait = std::clamp(until_due, 0ms, wait);
    }
    int events = poll(watched, count, static_cast<int>(wait.count()));
    // Comes before the test for events, because a reply may fall due in a round where poll just
    // timed out.
    send_due_replies();
    if (events <= 0) return;
    // The program's pid comes first, so that what the terminal sends it is counted against
    // its reads from the start.
    take_job_reports();
    take_terminal_output();
    feed_input_pipe();
}

void PtySession::take_terminal_output() {
    char buffer[65536];
    // Reads until the terminal has nothing more, so that callers see everything written so far.
    // Closing the master below also ends the loop.
    while (master_fd_ >= 0) {
        ssize_t got = read(master_fd_, buffer, sizeof buffer);
        if (got > 0) {
            received_.append(buffer, static_cast<size_t>(got));
            take_into_screen({buffer, static_cast<size_t>(got)});
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            return;
        } else {
            close_fd(master_fd_);  // EIO: every slave side is closed and all output is read
            // The rest of a held-back question can no longer come, so its beginning is shown as
            // ordinary output.
            feed_screen(terminal_, options_.lang, held_output_.data(), held_output_.size());
            held_output_.clear();
        }
    }
}

// Feeds the output to libvterm and answers the scripted questions where they stand in it,
// after whatever libvterm answers itself for the output before them. A question may come
// split across reads: an output's end that could start one is held back until the next.
void PtySession::take_into_screen(std::string_view output) {
    // Bytes held from the last read go in front, so a question split as two bytes and then one is
    // found whole.
    const std::string bytes = held_output_ + std::string(output);
    held_output_.clear();
    const auto& unanswered = options_.unanswered;
    // A question listed as unanswered is kept from libvterm, which would otherwise reply to it by
    // itself.
    auto seen = [&](const std::string& question) {
        return std::find(unanswered.begin(), unanswered.end(), question) == unanswered.end();
    };
    // The pointers refer to strings inside options_, which must not change while this runs.
    std::vector<std::pair<const std::string*, bool>> questions;  // bool: libvterm sees it
    for (const auto& entry : options_.answers)
        questions.emplace_back(&entry.first, seen(entry.first));
    for (const auto& entry : options_.late_answers)
        questions.emplace_back(&entry.question, seen(entry.question));
    for (const auto& question : unanswered)
        questions.emplace_back(&question, false);
    std::size_t fed = 0;  // the bytes libvterm has had, or that were left out
    for (;;) {
        std::size_t first = std::string::npos;
        std::pair<const std::string*, bool> found{nullptr, false};
        for (const auto& question : questions) {
            std::size_t at = bytes.find(*question.first, fed);
            // The earliest question wins, so replies leave in the order of the output. At the same
            // place the one listed first is taken.
            if (at < first) {
                first = at;
                found = question;
            }
        }
        if (found.first == nullptr) break;
        const std::size_t end = first + found.first->size();
        // Feeds up to the question's end if libvterm may see it, else only up to its start. As
        // this comes before answer(), libvterm's own replies are sent ahead of the scripted one.
        feed_screen(terminal_, options_.lang, bytes.data() + fed, (found.second ? end : first) - fed);
        answer(*found.first);
        fed = end;
    }
    std::size_t kept = 0;
    for (const auto& question : questions) {
        // Looks for the longest end of the output that begins some question. For a question of
        // four bytes, lengths 3, 2 and 1 are tried, but none that is not above the best so far.
        // Bytes already consumed are not reached back into.
        for (std::size_t length = question.first->size() - 1; length > kept; --length) {
            if (bytes.size() - fed >= length &&
                bytes.compare(bytes.size() - length, length, *question.first, 0, length) == 0) {
                kept = length;
            }
        }
    }
    feed_screen(terminal_, options_.lang, bytes.data() + fed, bytes.size() - fed - kept);
    held_output_ = bytes.substr(bytes.size() - kept);
}

void PtySession::answer(const std::string& question) {
    for (const auto& [asked, reply] : options_.answers) {
        if (asked == question) write_to_program(reply);
    }
    // Growing the list adds false marks and keeps those already set.
    late_questions_asked_.resize(options_.late_answers.size());
    for (std::size_t i = 0; i < options_.late_answers.size(); ++i) {
        const LateAnswer& late = options_.late_answers[i];
        if (late.question != question) continue;
        // The mark stays set, but a question asked again queues its replies again.
        late_questions_asked_[i] = true;
        for (const auto& reply : late.replies)
            due_replies_.push_back({Clock::now() + reply.after, reply.bytes});
    }
    // Keeps the earliest reply in front, which pump and send_due_replies rely on; replies due at
    // the same moment keep the order they were queued in.
    std::stable_sort(due_replies_.begin(), due_replies_.end(),
                     [](const DueReply& a, const DueReply& b) { return a.at < b.at; });
    send_due_replies();
}

void PtySession::send_due_replies() {
    while (!due_replies_.empty() && due_replies_.front().at <= Clock::now()) {
        write_to_program(due_replies_.front().bytes);
        // Removed even if the master is already closed and nothing was sent, so the queue still
        // empties.
        due_replies_.erase(due_replies_.begin());
    }
}

// Everything the terminal sends the program goes through here, so that the count of what
// the program must have read to have it all stays right.
void PtySession::write_to_program(std::string_view bytes) {
    if (master_fd_ < 0) return;
    // Starts from the larger of the two counts, as bytes may still be unread or the program may
    // have read files meanwhile. With 500 expected and 480 read, three more bytes give 503; with
    // 650 read they give 653.
    reads_expected_ =
        std::max(reads_expected_, bytes_read()) + static_cast<long long>(bytes.size());
    write_all(master_fd_, bytes);
}

void PtySession::take_job_reports() {
    char buffer[256];
    ssize_t got = reports_fd_ >= 0 ? read(reports_fd_, buffer, sizeof buffer) : -1;
    if (got == 0) close_fd(reports_fd_);
    if (got > 0) reports_.append(buffer, static_cast<size_t>(got));
    // Takes whole ints only; a partial one stays in reports_ until the rest arrives.
    while (reports_.size() >= sizeof(int)) {
        int value = 0;
        std::memcpy(&value, reports_.data(), sizeof value);
        reports_.erase(0, sizeof value);
        if (program_pid_ == -1) {
            program_pid_ = value;  // the first report
        } else if (WIFSTOPPED(value)) {
            stopped_ = true;
        } else if (WIFCONTINUED(value)) {
            stopped_ = false;
        } else {
            end_.exited = WIFEXITED(value);
            end_.exit_status = end_.exited ? WEXITSTATUS(value) : -1;
            end_.signal = WIFSIGNALED(value) ? WTERMSIG(value) : 0;
            on_end();
        }
    }
}

void PtySession::feed_input_pipe() {
    while (input_fd_ >= 0 && !input_pending_.empty()) {
        ssize_t written = write(input_fd_, input_pending_.data(), input_pending_.size());
        if (written < 0 && errno == EINTR) continue;
        // The pipe is full. The rest stays queued, and pump tries again once poll finds room.
        if (written < 0 && errno == EAGAIN) return;
        if (written < 0) {
            input_pending_.clear();  // the program has closed its end
            break;
        }
        input_pending_.erase(0, static_cast<size_t>(written));
    }
    // Closing is what gives the program its end of input, so it must wait until the queue is
    // empty.
    if (input_closing_ && input_pending_.empty()) close_fd(input_fd_);
}

void PtySession::on_end() {
    ended_ = true;
    stopped_ = false;
    // The order matters: the settings can be read only while the slave is open, and draining can
    // see EIO only after it is closed.
    if (slave_fd_ >= 0) tcgetattr(slave_fd_, &settings_after_);
    close_fd(slave_fd_);
    drain_terminal();
    // Does not wait for long, as the shell exits right after reporting the end.
    waitpid(shell_pid_, nullptr, 0);
    shell_pid_ = -1;
}

// With the last slave side closed, the terminal reports EIO once everything the program
// wrote has been read, so no output is lost however late the kernel delivers it.
void PtySession::drain_terminal() {
    // The time limit covers a slave side still held open elsewhere, by a child of the program for
    // instance, in which case EIO does not come.
    auto deadline = Clock::now() + default_timeout;
    while (master_fd_ >= 0 && Clock::now() < deadline) {
        pollfd readable{master_fd_, POLLIN, 0};
        poll(&readable, 1, 100);
        take_terminal_output();
    }
}

void PtySession::kill_and_reap() {
    if (shell_pid_ <= 0) return;
    // The shell waits for the program, so the program has to be killed for the waitpid below to
    // return. SIGKILL also ends a stopped one.
    if (program_pid_ > 0 && !ended_) kill(program_pid_, SIGKILL);
    waitpid(shell_pid_, nullptr, 0);
    shell_pid_ = -1;
}

void PtySession::reply_to_program(const char* bytes, size_t length, void* self) {
    // libvterm's own replies take the same path as keys, so they are included in the count of
    // expected reads.
    static_cast<PtySession*>(self)->write_to_program(std::string_view(bytes, length));
}

int PtySession::on_property(VTermProp property, VTermValue* value, void* self) {
    auto* session = static_cast<PtySession*>(self);
    switch (property) {
        case VTERM_PROP_CURSORVISIBLE:
            session->cursor_visible_ = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            session->cursor_shape_ = value->number;
            break;
        case VTERM_PROP_CURSORBLINK:
            session->cursor_blinking_ = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            // Stays true once set: it tells whether the alternate screen was ever used, not
            // whether it is showing now.
            session->alternate_screen_used_ = session->alternate_screen_used_ || value->boolean;
            break;
        default:
            break;
    }
    return 1;
}

int PtySession::on_bell(void* self) {
    ++static_cast<PtySession*>(self)->bells_;
    return 1;
}

bool same_settings(const termios& a, const termios& b) {
    // Compared field by field, since the struct may hold padding bytes that differ between equal
    // settings.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe_settings(const termios& settings) {
    char text[128];
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o line %d cc",
                  settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag,
                  settings.c_line);
    std::string out = text;
    for (cc_t c : settings.c_cc) {
        out += ' ';
        out += std::to_string(c);
    }
    return out;
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == 0x1b) {
            out += "\\e";
        } else if (byte == '\\') {
            // Doubled, so that a backslash in the data cannot be mistaken for the start of an
            // escape written here.
            out += "\\\\";
        } else if (byte < 32 || byte >= 127) {
            // Works on bytes, not characters: a UTF-8 character appears as several escapes, so C3
            // A9 becomes \xc3\xa9.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zorble
