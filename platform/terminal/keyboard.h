#pragma once
// The keyboard: PC keys from the key terminal, through the key decoder. Bytes are read in
// bulk (all that is ready, a few KiB at a time), so that a paste arrives in few reads.
#include <deque>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_ledger.h"
#include "platform/terminal/terminal_traits.h"
#include "platform/vt/linux_vt.h"

namespace zorble {

struct Keyboard {
    int fd = -1;  // the key terminal (standard input); -1: no keyboard
    KeyDecoder decoder;
    std::deque<PcKey> keys;  // decoded keys not yet taken
    int reads = 0;           // reads made on the key terminal, for tests and benchmarks
    bool drained = false;    // the last read took all that the terminal had
    // Bytes still to read that were typed before raw mode, with CR turned into LF: a LF
    // among them is Enter (see Terminal::typed_before_raw).
    int typed_before_raw = 0;
    // On a Linux virtual console the keyboard is read as key codes from the first wait for
    // a key on (after the start's questions, whose answers come as bytes).
    bool console_checked = false;
    bool key_codes = false;
    VtDecoder key_code_decoder;
    VtKeyboardSaved console_keyboard;
    TerminalLedger* ledger = nullptr;  // where the console's keyboard mode is recorded
};

// Called while a key is awaited when the screen must be drawn again: after a resize
// (resized set) or after the program was stopped and continued.
struct RedrawHook {
    void* context = nullptr;
    void (*redraw)(void* context, bool resized) = nullptr;
};

// Starts reading keys from fd; utf8: typed bytes are UTF-8 (the locale's codeset), else
// Latin-1. A lone Esc waits 50 ms for more bytes, 100 ms when the session came in over SSH
// (SSH_CONNECTION or SSH_TTY set).
void keyboard_open(Keyboard& keyboard, int fd, bool utf8 = true);
// Whether a key is waiting: a decoded key, or bytes the terminal has ready (read at once,
// all that is there, without waiting). A lone Esc whose wait has run out is a key.
bool keyboard_key_waiting(Keyboard& keyboard);
// Takes the next key, waiting as long as it takes; the keyboard must be open on a
// terminal. A SIGINT that arrives while waiting gives Ctrl+Break (one that came before
// keyboard_begin_wait is no break); a resize or a continue calls the hook and the wait goes on.
// When the key terminal has gone (hangup), the process ends as SIGHUP ends it.
PcKey keyboard_wait_key(Keyboard& keyboard, RedrawHook hook);
// Marks the start of a wait for a key: a SIGINT that came before it is no break. Called
// before the screen is drawn for the wait, so that none arriving meanwhile is lost.
void keyboard_begin_wait(Keyboard& keyboard);
// Drops every key typed so far: those the terminal holds, and the decoded ones.
void keyboard_discard(Keyboard& keyboard);
// Which of the start's questions a terminal is asked: only those it answers in the order
// asked.
struct QuestionsAsked {
    bool position = true;  // DSR 6
    bool shape = true;     // DECRQSS for DECSCUSR
    bool more = true;      // kitty's keyboard flags and the cursor colour
};
bool asks(const QuestionsAsked& asked, Question question);

// Asks the terminal (written to screen_fd) where its cursor is, its cursor shape (DECRQSS),
// kitty's keyboard flags (CSI ? u) and its cursor colour (OSC 12 ?), as far as `which` says,
// in one round trip: the cursor report is asked last and the terminal answers in order, so
// the wait ends with it, after at most about 200 ms. Keys that arrive meanwhile are kept.
// Answers that come later are still never taken as keys: the cursor report whenever it
// comes, the others whenever they come complete, split within a second of the question
// (see TerminalReplies), in any order or twice. On a terminal that speaks kitty's protocol the keys
// are decoded from then on as that protocol's disambiguated keys.
TerminalAnswers keyboard_ask_terminal(Keyboard& keyboard, int screen_fd,
                                      const QuestionsAsked& which);

}  // namespace zorble
