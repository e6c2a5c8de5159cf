#include "platform/terminal/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/streams/standard_streams.h"
#include "platform/terminal/signals.h"

namespace zorble {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t read_size = 4096;
constexpr milliseconds local_escape_wait{50};
constexpr milliseconds remote_escape_wait{100};
constexpr milliseconds cursor_report_wait{200};
constexpr int no_limit = -1;

bool over_ssh() {
    return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr;
}

// When the bytes read now count as having come. Bytes held for a sequence wait only for a
// terminal that has nothing for them: what was already waiting while the program was held
// up (stopped, loaded, blocked writing) is the rest of the sequence, however late it is read.
KeyClock::time_point arrival_time(const Keyboard& keyboard) {
    KeyClock::time_point now = KeyClock::now();
    if (!decoder_pending(keyboard.decoder)) return now;
    return std::min(now, decoder_deadline(keyboard.decoder) - KeyClock::duration{1});
}

// Enter typed before raw mode came in (at the start, or while stopped) arrives as the LF the
// settings then made of its CR.
void give_back_typed_enter(Keyboard& keyboard, char* bytes, std::size_t count) {
    std::size_t typed_before = std::min(count, static_cast<std::size_t>(keyboard.typed_before_raw));
    std::replace(bytes, bytes + typed_before, '\n', '\r');
    keyboard.typed_before_raw -= static_cast<int>(typed_before);
}

// Key codes from a virtual console: the PC keys they make, and what they ask of the console.
void decode_key_codes(Keyboard& keyboard, std::string_view bytes) {
    VtRequests requests;
    vt_decode(keyboard.key_code_decoder, bytes, keyboard.keys, requests);
    if (requests.locks_changed) {
        vt_set_locks(keyboard.console_keyboard, keyboard.key_code_decoder.bios.locks);
        note_signal_console_locks(keyboard.key_code_decoder.bios.locks);
    }
    vt_switch_console(keyboard.console_keyboard, requests.switch_to);
}

// One read of whatever the key terminal has ready, fed to the decoder. A read that finds
// the terminal gone (end of file, or the EIO of a hangup) ends the process.
void read_ready_bytes(Keyboard& keyboard) {
    // Alt+SysRq+R (or another program) set the console's keyboard mode: from now on its
    // bytes are read as a terminal's.
    const bool mode_changed =
        keyboard.key_codes && !vt_keyboard_still_taken(keyboard.console_keyboard);
    if (mode_changed) {
        give_back_console_keyboard();
        keyboard.key_codes = false;
    }
    char bytes[read_size];
    ssize_t count = read(keyboard.fd, bytes, sizeof bytes);
    ++keyboard.reads;
    keyboard.drained = count > 0 && static_cast<std::size_t>(count) < sizeof bytes;
    if (count > 0 && keyboard.key_codes) {
        decode_key_codes(keyboard, {bytes, static_cast<std::size_t>(count)});
    } else if (count > 0) {
        keyboard.typed_before_raw =
            std::max(keyboard.typed_before_raw, take_bytes_typed_while_stopped());
        std::string_view typed{bytes, static_cast<std::size_t>(count)};
        if (mode_changed) typed = vt_bytes_after_mode_change(keyboard.key_code_decoder, typed);
        give_back_typed_enter(keyboard, bytes, static_cast<std::size_t>(count));
        decoder_feed(keyboard.decoder, typed, arrival_time(keyboard), keyboard.keys);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        end_as_hung_up();
    }
}

// Waits at most timeout_ms (no_limit: as long as it takes) for bytes from the key terminal
// or, when watched, for a signal event; reads the bytes that came.
void wait_for_input(Keyboard& keyboard, int timeout_ms, bool watch_signals) {
    // Only what is open is polled: with the descriptor limit at 1 there is no wake pipe.
    const int wake_fd = watch_signals ? signal_wake_fd() : -1;
    pollfd watched[2] = {{keyboard.fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (wait_for_descriptors(watched, wake_fd >= 0 ? 2 : 1, timeout_ms) <= 0) return;
    if (watched[1].revents != 0) drain_signal_wake_fd();
    if (watched[0].revents != 0) read_ready_bytes(keyboard);
}

int milliseconds_until(KeyClock::time_point deadline) {
    KeyClock::duration left = deadline - KeyClock::now();
    if (left <= KeyClock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
}

// How long a wait may last before held bytes are due: a lone Esc, or a sequence cut short.
int timeout_for_held_bytes(const Keyboard& keyboard) {
    if (!decoder_pending(keyboard.decoder)) return no_limit;
    return milliseconds_until(decoder_deadline(keyboard.decoder));
}

bool terminal_has_bytes(const Keyboard& keyboard) {
    pollfd ready{keyboard.fd, POLLIN, 0};
    return keyboard.fd >= 0 && wait_for_descriptors(&ready, 1, 0) > 0;
}

// Held bytes whose wait has run out are given up (a lone Esc, a sequence cut short) only
// when the terminal has no more bytes for them.
void complete_held_bytes_if_due(Keyboard& keyboard) {
    while (decoder_pending(keyboard.decoder) &&
           KeyClock::now() >= decoder_deadline(keyboard.decoder)) {
        if (!terminal_has_bytes(keyboard)) {
            decoder_tick(keyboard.decoder, KeyClock::now(), keyboard.keys);
            return;
        }
        read_ready_bytes(keyboard);
    }
}

PcKey take_key(Keyboard& keyboard) {
    PcKey key = keyboard.keys.front();
    keyboard.keys.pop_front();
    return key;
}

// On a virtual console, the keyboard as key codes for the rest of the run. Bytes typed
// before are still bytes: they are decoded first.
void check_for_console(Keyboard& keyboard) {
    keyboard.console_checked = true;
    if (!vt_is_console(keyboard.fd)) return;
    while (terminal_has_bytes(keyboard))
        read_ready_bytes(keyboard);
    VtKeymap keymap;
    std::uint8_t locks = 0;
    if (!vt_take_keyboard(keyboard.fd, keyboard.console_keyboard, keymap, locks)) return;
    vt_decoder_start(keyboard.key_code_decoder, keymap, locks);
    set_signal_console_keyboard(keyboard.console_keyboard, locks);
    if (keyboard.ledger != nullptr) {
        ledger_record(*keyboard.ledger, TerminalChange::keyboard_mode, "");
    }
    keyboard.key_codes = true;
}

// Asked at every wait for a key, answered once.
void take_console_keyboard(Keyboard& keyboard) {
    if (!keyboard.console_checked && keyboard.fd >= 0) check_for_console(keyboard);
}

void redraw(RedrawHook hook, bool resized) {
    if (hook.redraw != nullptr) hook.redraw(hook.context, resized);
}

}  // namespace

void keyboard_open(Keyboard& keyboard, int fd, bool utf8) {
    keyboard.fd = fd;
    keyboard.decoder = KeyDecoder{};
    keyboard.keys.clear();
    keyboard.reads = 0;
    keyboard.typed_before_raw = 0;
    keyboard.console_checked = false;
    keyboard.key_codes = false;
    keyboard.decoder.utf8 = utf8;
    keyboard.decoder.escape_wait = over_ssh() ? remote_escape_wait : local_escape_wait;
}

bool keyboard_key_waiting(Keyboard& keyboard) {
    take_console_keyboard(keyboard);
    if (keyboard.keys.empty() && keyboard.fd >= 0) {
        // A read that took less than it could have emptied the terminal a moment ago: the
        // one typed key is not followed by more, and a poll would only say so again.
        if (!keyboard.drained) wait_for_input(keyboard, 0, false);
        keyboard.drained = false;
        complete_held_bytes_if_due(keyboard);
    }
    return !keyboard.keys.empty();
}

void keyboard_begin_wait(Keyboard&) {
    take_signal_event(SignalEvent::interrupt);  // a SIGINT before the wait is no break
}

PcKey keyboard_wait_key(Keyboard& keyboard, RedrawHook hook) {
    take_console_keyboard(keyboard);
    for (;;) {
        complete_held_bytes_if_due(keyboard);
        if (!keyboard.keys.empty()) return take_key(keyboard);
        if (take_signal_event(SignalEvent::interrupt)) return ctrl_break_key;
        if (take_signal_event(SignalEvent::resize)) redraw(hook, true);
        if (take_signal_event(SignalEvent::resume)) redraw(hook, false);
        wait_for_input(keyboard, timeout_for_held_bytes(keyboard), true);
    }
}

void keyboard_discard(Keyboard& keyboard) {
    take_console_keyboard(keyboard);
    if (keyboard.key_codes) {
        // Key codes are read, not flushed: a modifier or a lock let go meanwhile counts.
        while (terminal_has_bytes(keyboard))
            read_ready_bytes(keyboard);
    } else if (keyboard.fd >= 0) {
        tcflush(keyboard.fd, TCIFLUSH);
    }
    keyboard.typed_before_raw = 0;
    // Bytes held for a sequence are completed at their deadline and dropped with the keys;
    // the decoder's other state (an expected cursor report) stays.
    if (decoder_pending(keyboard.decoder)) {
        decoder_tick(keyboard.decoder, decoder_deadline(keyboard.decoder), keyboard.keys);
    }
    keyboard.keys.clear();
}

bool asks(const QuestionsAsked& asked, Question question) {
    switch (question) {
        case Question::cursor_position:
            return asked.position;
        case Question::cursor_shape:
            return asked.shape;
        case Question::kitty_flags:
        case Question::cursor_colour:
            return asked.more;
    }
    return false;
}

TerminalAnswers keyboard_ask_terminal(Keyboard& keyboard, int screen_fd,
                                      const QuestionsAsked& which) {
    TerminalAnswers answers;
    if (keyboard.fd < 0 || screen_fd < 0) return answers;
    auto asked_here = [&which](const StartQuestion& row) { return asks(which, row.question); };
    std::string queries;
    for (const StartQuestion& row : start_questions) {
        if (asked_here(row)) queries += row.bytes;
    }
    write_all(screen_fd, queries);
    const KeyClock::time_point asked = KeyClock::now();
    for (const StartQuestion& row : start_questions) {
        if (asked_here(row)) decoder_expect_reply(keyboard.decoder, row.question, asked);
    }
    KeyClock::time_point give_up = asked + cursor_report_wait;
    CursorReport report;
    while (!answers.position) {
        int timeout = milliseconds_until(give_up);
        if (timeout == 0) break;
        int held = timeout_for_held_bytes(keyboard);
        wait_for_input(keyboard, held == no_limit ? timeout : std::min(held, timeout), false);
        complete_held_bytes_if_due(keyboard);
        answers.position = decoder_take_cursor_report(keyboard.decoder, report);
    }
    answers.row = report.row;
    answers.column = report.column;
    const TerminalReplies& replies = keyboard.decoder.replies;
    answers.cursor_style = replies.cursor_style;
    answers.kitty_keys = replies.kitty_flags >= 0;
    answers.cursor_colour = replies.cursor_colour;
    keyboard.decoder.kitty_keys = answers.kitty_keys;
    return answers;
}

}  // namespace zorble
