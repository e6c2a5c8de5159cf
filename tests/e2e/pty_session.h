#pragma once
// Runs a command the way a user at a terminal would: in a pseudo-terminal whose screen is a
// libvterm instance, with standard input and output on that terminal or redirected. A small
// parent process stands in for the shell, so that the command runs as a foreground job of
// the terminal's session (job-control signals such as SIGTSTP behave as they do under a
// shell) and its stops and its end are reported back here.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorble {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds default_timeout = 10s;

enum class InputFrom { terminal, pipe, file };
enum class OutputTo { terminal, file };

// Bytes the terminal sends a given time after the question that asks for them.
struct TimedReply {
    std::chrono::milliseconds after{0};
    std::string bytes;
};
struct LateAnswer {
    std::string question;
    std::vector<TimedReply> replies;  // in the order of their times
};

struct SessionOptions {
    std::vector<std::string> command;  // the program and its arguments, found through PATH
    bool with_terminal = true;         // false: no pseudo-terminal at all, no controlling terminal
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";   // empty: TERM is not set
    std::string lang = "C.UTF-8";          // the other locale variables are removed
    std::vector<std::string> environment;  // further NAME=value entries
    InputFrom input = InputFrom::terminal;
    std::string input_bytes;       // what the pipe or the file holds
    std::string input_path;        // InputFrom::file: read this file instead of input_bytes
    bool keep_input_open = false;  // InputFrom::pipe: more may follow through send_input()
    OutputTo output = OutputTo::terminal;
    // Questions libvterm does not answer, each with the terminal's answer, given in order
    // with libvterm's own answers (a question may come split across reads of output).
    std::vector<std::pair<std::string, std::string>> answers;
    // Questions answered late, in pieces or more than once, as a slow or odd terminal does.
    std::vector<LateAnswer> late_answers;
    // Questions the terminal never answers: libvterm does not see them, so it answers
    // neither these nor, with "\x1b[6n" here, the cursor report.
    std::vector<std::string> unanswered;
    // The program draws the PC's cursor in its cell, the terminal's own staying hidden
    // (rxvt-unicode): ready for keys without a visible cursor.
    bool cursor_in_cell = false;
};

// PC colour numbers of a cell, read back through the ANSI mapping the renderer uses.
inline constexpr int default_colour = -1;   // the terminal's own default (SGR 39 / 49)
inline constexpr int unmapped_colour = -2;  // a 256-colour index above 15 or an RGB colour

struct ScreenCell {
    std::string glyph;  // UTF-8; a blank for a cell never written
    int foreground = default_colour;
    int background = default_colour;
    bool blink = false;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    // A glyph, a blank included, was written into the cell. False where an erase, a scroll
    // or the terminal's reset left it empty: a terminal without background-colour erase
    // shows such a cell in its own default background, whatever the colours say here.
    bool painted = false;
};

struct CursorState {
    int row = 1;  // 1-based, as the terminal holds it
    int column = 1;
    bool visible = true;
    int shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool blinking = true;
};

struct ProcessEnd {
    bool exited = false;  // ended through exit()
    int exit_status = -1;
    int signal = 0;  // ended by this signal
};

class PtySession {
  public:
    explicit PtySession(SessionOptions options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Keys, written to the terminal as a terminal sends them.
    void send(std::string_view bytes);
    // The checks below answer with the session's description when they fail, so a test
    // says ASSERT_TRUE(session.press(keys::left)).

    // Waits until the program is ready for keys, sends the key and waits until the program
    // has taken it and answered with output (an echo, a cursor move, a bell).
    ::testing::AssertionResult press(std::string_view key);
    // press() for each character of the text, one at a time.
    ::testing::AssertionResult type(std::string_view text);
    // Sends the key again and again, one interval apart, until the process ends.
    ::testing::AssertionResult press_until_end(std::string_view key,
                                               std::chrono::milliseconds interval = 100ms);

    // The redirected standard input (InputFrom::pipe with keep_input_open).
    void send_input(std::string_view bytes);
    void close_input();
    bool input_pipe_drained() const;  // the program has read every byte written to the pipe

    void send_signal(int number);
    // The terminal changes its size as a window does: the screen takes the new size and the
    // kernel sends SIGWINCH to the foreground job.
    void resize(int rows, int columns);

    // Waiting: each routine takes in output while it waits and answers whether the
    // condition came true before the timeout.
    ::testing::AssertionResult wait_until(const std::function<bool()>& condition,
                                          std::chrono::milliseconds timeout = default_timeout);
    ::testing::AssertionResult wait_ready();
    ::testing::AssertionResult wait_for_row(int row, std::string_view text);
    ::testing::AssertionResult wait_for_end();
    ::testing::AssertionResult wait_for_stop();
    // Waits until the program sleeps in a wait without a timeout, then takes in everything
    // it wrote before.
    ::testing::AssertionResult wait_until_idle();
    // A failed check: what was awaited, then the screen, cursor and process state.
    ::testing::AssertionResult failure(std::string_view what) const;

    // The program waits for a key: the terminal in raw mode (ICANON and ECHO cleared), the
    // cursor shown, no key sent that it has not read, and the program asleep in a wait for
    // input that has no timeout (a wait with a timeout, such as the wait for the terminal's
    // replies at start or the rest of an Esc sequence, still has work to do when it ends).
    bool ready_for_keys() const;
    bool raw_mode() const;
    bool keys_unread() const;
    // The program has read every byte the terminal sent it: keys, answers and replies.
    bool input_taken() const;
    // Replies of late_answers still to be sent.
    bool replies_due() const { return !due_replies_.empty(); }
    // Every question of late_answers has been asked and all their replies are sent.
    bool late_answers_sent() const;
    bool waiting_without_timeout() const;
    long long bytes_read() const;  // what the program has taken with read calls so far

    bool ended() const { return ended_; }
    bool stopped() const { return stopped_; }
    bool sleeping() const;  // the process waits in the kernel (for input, for instance)
    ProcessEnd end() const { return end_; }
    pid_t pid() const { return program_pid_; }

    // The terminal's settings before the program started, now, and when it had ended.
    const termios& settings_before() const { return settings_before_; }
    termios settings_now() const;
    const termios& settings_after() const { return settings_after_; }

    // The screen, 1-based.
    int rows() const { return options_.rows; }
    int columns() const { return options_.columns; }
    ScreenCell cell(int row, int column) const;
    std::string row_text(int row) const;  // the glyphs of the row, trailing blanks dropped
    ::testing::AssertionResult row_reads(int row, std::string_view text) const;
    CursorState cursor() const;
    int bells() const { return bells_; }
    bool alternate_screen_used() const { return alternate_screen_used_; }
    std::string describe() const;  // the screen, cursor and process state, for failures
    // Bytes that another program writes to the terminal, such as the shell after the end.
    void write_to_screen(std::string_view bytes);

    const std::string& received() const { return received_; }  // every byte the terminal got
    std::string output_bytes() const;  // what the program wrote to the redirected output
    std::string error_bytes() const;   // its standard error, when there is no terminal

  private:
    void start();
    void open_terminal();
    int open_program_input();
    int open_program_output();
    int create_file(const std::string& name) const;
    bool came_true(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    bool ready_within(std::chrono::milliseconds timeout);
    void pump(std::chrono::milliseconds wait);
    void take_terminal_output();
    void take_into_screen(std::string_view output);
    void answer(const std::string& question);
    void send_due_replies();
    void write_to_program(std::string_view bytes);
    void take_job_reports();
    void feed_input_pipe();
    void on_end();
    void drain_terminal();
    void kill_and_reap();

    static void reply_to_program(const char* bytes, size_t length, void* self);
    static int on_property(VTermProp property, VTermValue* value, void* self);
    static int on_bell(void* self);

    SessionOptions options_;
    std::string folder_;  // temporary files of this session
    int master_fd_ = -1;
    int slave_fd_ = -1;  // kept open to read the terminal's settings and unread input
    int input_fd_ = -1;  // the write end of the input pipe
    std::string input_pending_;
    bool input_closing_ = false;
    int reports_fd_ = -1;  // stops and the end, reported by the stand-in shell
    std::string reports_;
    pid_t shell_pid_ = -1;
    pid_t program_pid_ = -1;
    bool ended_ = false;
    bool stopped_ = false;
    ProcessEnd end_;
    termios settings_before_{};
    termios settings_after_{};

    VTerm* terminal_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    std::string received_;
    // Output held back from libvterm because it may be the start of a question.
    std::string held_output_;
    struct DueReply {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };
    std::vector<DueReply> due_replies_;       // in the order of their times
    std::vector<bool> late_questions_asked_;  // one for each of late_answers
    long long reads_expected_ = 0;            // the program's read count once it has all we sent
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursor_blinking_ = true;
    bool alternate_screen_used_ = false;
    int bells_ = 0;
};

// Terminal settings compared field by field (flags, line discipline, control characters,
// speeds), and described for a failure message.
bool same_settings(const termios& a, const termios& b);
std::string describe_settings(const termios& settings);

// Bytes with control codes and non-ASCII bytes written as escapes, for failure messages.
std::string printable(std::string_view bytes);

}  // namespace zorble
