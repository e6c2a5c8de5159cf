#pragma once
// The keyboard: PC keys from the key terminal, through the key decoder.
#include <deque>

#include "platform/key_decoder.h"

namespace zorble {

struct Keyboard {
    int fd = -1;  // the key terminal (standard input); -1: no keyboard
    KeyDecoder decoder;
    std::deque<PcKey> keys;  // decoded keys not yet taken
};

// Called while a key is awaited when the screen must be drawn again: after a resize
// (resized set) or after the program was stopped and continued.
struct RedrawHook {
    void* context = nullptr;
    void (*redraw)(void* context, bool resized) = nullptr;
};

void keyboard_open(Keyboard& keyboard, int fd);
// Whether a key is waiting: a decoded key, or bytes the terminal has ready (read at once,
// all that is there, without waiting).
bool keyboard_key_waiting(Keyboard& keyboard);
// Takes the next key, waiting as long as it takes. A SIGINT that arrives while waiting
// gives Ctrl+Break.
PcKey keyboard_wait_key(Keyboard& keyboard, RedrawHook hook);
// Drops every key typed so far.
void keyboard_discard(Keyboard& keyboard);
// Asks the terminal where its cursor is (written to screen_fd), waiting at most about
// 200 ms; keys that arrive meanwhile are kept, and a late answer is never taken as keys.
bool keyboard_ask_cursor(Keyboard& keyboard, int screen_fd, int& row, int& column);

}  // namespace zorble
