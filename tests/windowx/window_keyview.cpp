// The window's keyboard alone in a window of its own, for the tests under a real X server:
// every PC key the keyboard makes is written to standard output as "character scan" in
// hex, one a line; "ready" once the window has the keyboard's focus, "fullscreen" for
// Alt+Enter, "mark" for a click of the left button (which ends a test's keys). The middle
// button pastes the primary selection. Ends at the close button.
#include <SDL2/SDL.h>

#include <cstdio>
#include <deque>

#include "platform/window/window_keys.h"

namespace {

void write_keys(std::deque<zorble::PcKey>& keys) {
    for (const zorble::PcKey key : keys)
        std::printf("%02x %02x\n", key.character, key.scan);
    keys.clear();
    std::fflush(stdout);
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_keyview: %s\n", SDL_GetError());
        return 2;
    }
    SDL_Window* window = SDL_CreateWindow("zorble keys", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "window_keyview: %s\n", SDL_GetError());
        return 2;
    }
    SDL_StartTextInput();
    zorble::WindowKeys keyboard;
    zorble::window_keys_start(keyboard);
    std::deque<zorble::PcKey> keys;
    for (;;) {
        const int wait = zorble::window_keys_next_deadline_ms(keyboard, SDL_GetTicks());
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait < 0 ? 1000 : wait)) {
            if (event.type == SDL_QUIT) break;
            if (event.type == SDL_WINDOWEVENT &&
                event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                zorble::window_keys_start(keyboard);  // the desktop's locks, as they are now
                std::printf("ready\n");
            }
            zorble::window_keys_take(keyboard, event, keys);
            if (keyboard.toggle_fullscreen) {
                keyboard.toggle_fullscreen = false;
                std::printf("fullscreen\n");
            }
            if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
                zorble::window_keys_tick(keyboard, SDL_GetTicks(), keys);
                write_keys(keys);
                std::printf("mark\n");
            }
            if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_MIDDLE) {
                if (char* text = SDL_GetPrimarySelectionText()) {
                    zorble::window_keys_type_text(text, keys);
                    SDL_free(text);
                }
            }
            if (SDL_PollEvent(nullptr)) continue;  // the text of a key comes right after it
        }
        zorble::window_keys_tick(keyboard, SDL_GetTicks(), keys);
        write_keys(keys);
    }
    write_keys(keys);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
