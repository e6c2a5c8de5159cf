#include "platform/window/window_keys.h"

#include <gtest/gtest.h>

namespace zorble {
namespace {

TEST(WindowKeys, TakesTheKeyboardsEvents) {
    WindowKeys keys;
    window_keys_start(keys);
    std::deque<PcKey> out;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    EXPECT_TRUE(window_keys_take(keys, event, out));
    event.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(window_keys_take(keys, event, out));
}

}  // namespace
}  // namespace zorble
