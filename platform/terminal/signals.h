#pragma once
// The signal handling of the whole run. One static record holds what the handlers need;
// a handler gives the terminal back (one prebuilt write and one tcsetattr), sets a flag or
// writes one byte to a pipe, and does nothing else.
//
// SIGTERM, SIGHUP, SIGQUIT, the crash signals and every other signal whose default action
// ends the process (SIGUSR1, SIGALRM, the real-time signals and the like) give the terminal
// back and end the process by that same signal, on an alternate signal stack. SIGTSTP gives
// the terminal back and stops; SIGCONT takes raw mode back (after any stop). SIGINT, SIGWINCH
// and SIGCONT are events for the wait for a key. SIGPIPE and SIGXFSZ are ignored, so that a
// write to a closed pipe or past the file size limit fails instead. A signal that the program
// was started with ignored (SIGHUP under nohup, say) stays ignored.
#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <string_view>

#include "platform/vt/linux_vt.h"

namespace zorble {

// What the handlers need to give the terminal back and to take raw mode again.
struct SignalTerminal {
    int screen_fd = -1;        // where the restore bytes go; -1: nowhere
    int key_fd = -1;           // the terminal in raw mode; -1: no settings to put back
    std::string_view restore;  // copied at install
    termios saved{};           // the settings before raw mode
    termios raw{};             // raw mode, taken back after a stop
};

// What the wait for a key acts on: SIGINT, SIGWINCH and SIGCONT.
enum class SignalEvent { interrupt, resize, resume };

void install_signal_handling(const SignalTerminal& terminal);
// Replaces the restore bytes, with the handled signals held meanwhile.
void set_signal_restore(std::string_view restore);
// Puts back the actions and the signal stack that were there before; safe to call when
// nothing is installed.
void remove_signal_handling();
// Holds the handled signals back until they are released, for a change that no handler
// may see half done; returns the signal mask to put back.
sigset_t hold_signals();
void release_signals(const sigset_t& previous);

// The read end of the pipe that every event writes one byte to, for poll; -1 when the
// handling is not installed.
int signal_wake_fd();
void drain_signal_wake_fd();
// Whether the event came since it was last taken; takes it.
bool take_signal_event(SignalEvent event);
// Whether a stop gave the terminal back (the restore bytes and the settings) since this was
// last asked; takes it. Only after such a give-back does the terminal need setting up again:
// a stop the program did not see (SIGSTOP) and a bare SIGCONT changed nothing of it.
bool take_stop_give_back();

// The bytes that waited on the key terminal when raw mode was taken back after a stop, typed
// while its settings turned CR into LF (a LF among them is Enter); takes them. 0: none.
int take_bytes_typed_while_stopped();

// The Linux console's keyboard, taken into key codes: every handler that ends or stops the
// process gives it back with the terminal, and a continue takes it again with the lock
// flags last noted.
void set_signal_console_keyboard(const VtKeyboardSaved& saved, std::uint8_t locks);
void note_signal_console_locks(std::uint8_t locks);
// Gives the console's keyboard back at the orderly end; the handlers no longer touch it.
void give_back_console_keyboard();

// For a key terminal that has gone: gives the terminal back as far as it still can and
// ends the process as SIGHUP would.
[[noreturn]] void end_as_hung_up();

}  // namespace zorble
