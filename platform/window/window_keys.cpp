#include "platform/window/window_keys.h"

namespace zorble {

void window_keys_start(WindowKeys& keys) {
    keys = WindowKeys{};
}

bool window_keys_take(WindowKeys&, const SDL_Event& event, std::deque<PcKey>&) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT;
}

int window_keys_next_deadline_ms(const WindowKeys&, std::uint32_t) {
    return -1;
}

void window_keys_tick(WindowKeys&, std::uint32_t, std::deque<PcKey>&) {}

void window_keys_type_text(std::string_view, std::deque<PcKey>&) {}

}  // namespace zorble
