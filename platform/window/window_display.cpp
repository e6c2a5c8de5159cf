#include "platform/window/window_display.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/pc/cp437.h"

namespace zorble {
namespace {

// The picture's 4:3 box at the scale the window opens with: 720 x 540, or a whole multiple
// of it where the screen has room for it with some to spare.
constexpr int box_width = 720;
constexpr int box_height = 540;
constexpr int screen_share_percent = 90;

WindowDisplay& of(void* state) {
    return *static_cast<WindowDisplay*>(state);
}

std::uint64_t sdl_clock_ms() {
    return SDL_GetTicks64();
}

std::uint64_t now_ms(const WindowDisplay& window) {
    return window.clock_ms ? window.clock_ms() : sdl_clock_ms();
}

// When the phase after the one at that frame starts, on the window's clock.
std::uint64_t next_phase_ms(const WindowDisplay& window, long vga_frame) {
    double frames = static_cast<double>((window_blink_phase(vga_frame) + 1) * blink_half_period);
    auto after_start = static_cast<std::uint64_t>(frames * 1000.0 / vga_frames_per_second) + 1;
    return window.start_ms + after_start;
}

// Whether the picture changes with the blink: a cursor shows, or a cell blinks.
bool frame_blinks(const Frame& frame) {
    if (frame.cursor != CursorShape::hidden) return true;
    for (int i = 0; i < frame.width * frame.height; ++i) {
        if (frame.cells[i].attribute & 0x80) return true;
    }
    return false;
}

void hold_frame(WindowDisplay& window, const Frame& frame) {
    window.cells.assign(frame.cells, frame.cells + frame.width * frame.height);
    window.frame = frame;
    window.frame.cells = window.cells.data();
    window.have_frame = true;
}

int initial_scale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int across = usable.w * screen_share_percent / 100 / box_width;
    int down = usable.h * screen_share_percent / 100 / box_height;
    return std::max(1, std::min(across, down));
}

// The cell under a point of the window, as an index of the frame's cells.
int cell_at(const WindowDisplay& window, int x, int y) {
    int window_width = 0, window_height = 0;
    SDL_GetWindowSize(window.window, &window_width, &window_height);
    const SDL_Rect& box = window.box;
    if (window_width <= 0 || window_height <= 0 || box.w <= 0 || box.h <= 0) return 0;
    const VgaMode& mode = window.options.mode;
    long px =
        (static_cast<long>(x) * window.output_width / window_width - box.x) * picture_width / box.w;
    long py =
        (static_cast<long>(y) * window.output_height / window_height - box.y) * mode.lines / box.h;
    long column = std::clamp(px / (cell_dots * mode.dot_width), 0L, long{mode.columns - 1});
    long row = std::clamp(py / mode.glyph_height, 0L, long{mode.rows - 1});
    return static_cast<int>(row * mode.columns + column);
}

// Draws it all again now: the selection changed, or the window was exposed or resized.
void present_all(WindowDisplay& window) {
    window_invalidate(window);
    window_present(window);
}

void copy_selection(WindowDisplay& window) {
    const CellSelection& selection = window.selection;
    if (!window.have_frame || selection.anchor == selection.end) return;
    std::string text = selection_text(window.frame, std::min(selection.anchor, selection.end),
                                      std::max(selection.anchor, selection.end));
    SDL_SetClipboardText(text.c_str());
    SDL_SetPrimarySelectionText(text.c_str());
}

void paste(WindowDisplay& window, char* text) {
    if (!text) return;
    window_keys_type_text(text, window.keys);
    SDL_free(text);
}

void take_mouse_button(WindowDisplay& window, const SDL_MouseButtonEvent& button, bool down) {
    CellSelection& selection = window.selection;
    if (button.button == SDL_BUTTON_LEFT) {
        int cell = cell_at(window, button.x, button.y);
        if (down) {
            selection = {true, cell, cell};
        } else if (selection.active) {
            selection.end = cell;
            copy_selection(window);
        }
        present_all(window);
    } else if (down && button.button == SDL_BUTTON_MIDDLE) {
        paste(window, SDL_GetPrimarySelectionText());
    } else if (down && button.button == SDL_BUTTON_RIGHT) {
        paste(window, SDL_GetClipboardText());
    }
}

void take_mouse_motion(WindowDisplay& window, const SDL_MouseMotionEvent& motion) {
    if (!(motion.state & SDL_BUTTON_LMASK) || !window.selection.active) return;
    int cell = cell_at(window, motion.x, motion.y);
    if (cell == window.selection.end) return;
    window.selection.end = cell;
    present_all(window);
}

void take_window_event(WindowDisplay& window, const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            window.hidden = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window.hidden = false;
            present_all(window);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            window.close_asked = true;
            break;
        default:
            break;
    }
}

void toggle_fullscreen(WindowDisplay& window) {
    bool full = SDL_GetWindowFlags(window.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void take_event(WindowDisplay& window, const SDL_Event& event) {
    if (window_keys_take(window.keyboard, event, window.keys)) {
        if (window.keyboard.toggle_fullscreen) {
            window.keyboard.toggle_fullscreen = false;
            toggle_fullscreen(window);
        }
        if (event.type == SDL_KEYDOWN && window.selection.active) {
            window.selection.active = false;
            present_all(window);
        }
        return;
    }
    switch (event.type) {
        case SDL_QUIT:
            window.close_asked = true;
            break;
        case SDL_WINDOWEVENT:
            take_window_event(window, event.window);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            take_mouse_button(window, event.button, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEMOTION:
            take_mouse_motion(window, event.motion);
            break;
        default:
            break;
    }
}

void take_waiting_events(WindowDisplay& window) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        take_event(window, event);
    window_keys_tick(window.keyboard, static_cast<std::uint32_t>(SDL_GetTicks64()), window.keys);
}

// The milliseconds to sleep at most: until the blink's next phase where the picture blinks
// and is seen, the held key's next repeat, or the deadline (0: none); -1 for no limit.
int sleep_limit_ms(const WindowDisplay& window, std::uint64_t deadline) {
    std::uint64_t now = now_ms(window);
    std::uint64_t wake = deadline;
    if (!window.hidden && window.have_frame && frame_blinks(window.frame)) {
        std::uint64_t phase = next_phase_ms(window, window_vga_frame(window));
        wake = wake == 0 ? phase : std::min(wake, phase);
    }
    int sleep = -1;
    if (wake != 0) sleep = wake > now ? static_cast<int>(wake - now) : 0;
    int repeat =
        window_keys_next_deadline_ms(window.keyboard, static_cast<std::uint32_t>(SDL_GetTicks64()));
    if (repeat >= 0 && (sleep < 0 || repeat < sleep)) sleep = repeat;
    return sleep;
}

// Sleeps in SDL's wait for events until done holds or the deadline (0: none) passes,
// drawing each new blink phase as it comes.
void run_events(WindowDisplay& window, std::uint64_t deadline, bool (*done)(const WindowDisplay&)) {
    for (;;) {
        take_waiting_events(window);
        if (!window.hidden &&
            window_blink_phase(window_vga_frame(window)) != window.painted_phase) {
            window_present(window);
        }
        if (done(window) || (deadline != 0 && now_ms(window) >= deadline)) return;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, sleep_limit_ms(window, deadline))) {
            take_event(window, event);
        }
    }
}

bool key_or_close(const WindowDisplay& window) {
    return !window.keys.empty() || window.close_asked;
}

bool closed(const WindowDisplay& window) {
    return window.close_asked;
}

// The close button, pressed while the program runs: the end steps and a hangup's end.
void answer_close(WindowDisplay& window) {
    if (window.hang_up) window.hang_up(window.hang_up_context);
    window_shut(window);
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
}

// ---- the Display's routines ----

void open_display(void* state, DisplayOpening& opening) {
    const VgaMode& mode = of(state).options.mode;
    opening.columns = mode.columns;
    opening.rows = mode.rows;
    opening.cursor_row = 1;
    opening.cursor_column = 1;
    opening.output_redirected = window_stream_redirected(STDOUT_FILENO);
    opening.input_redirected = window_stream_redirected(STDIN_FILENO);
    opening.line_echoed = false;
    opening.shows_screen = true;
}

// The screen model's first frame is what the window shows already: blank, black.
void start_display(void* state, const Frame& first) {
    hold_frame(of(state), first);
}

void show_frame(void* state, const Frame& frame, int) {
    WindowDisplay& window = of(state);
    hold_frame(window, frame);
    window_present(window);
    take_waiting_events(window);
}

// After the end the final screen stays, still blinking, until a key or the close button;
// not where the close button ended the run, nor after the key prompt took its key, nor
// where the option closes it at once.
void close_display(void* state, const Frame& frame, int) {
    WindowDisplay& window = of(state);
    hold_frame(window, frame);
    window_present(window);
    if (!window.close_asked && !window.key_prompt_ran && !window.options.close_at_end) {
        take_waiting_events(window);
        window.keys.clear();
        run_events(window, 0, key_or_close);
    }
    window_shut(window);
}

bool key_waiting(void* state) {
    WindowDisplay& window = of(state);
    take_waiting_events(window);
    if (window.close_asked) answer_close(window);
    return !window.keys.empty();
}

void begin_wait(void*) {}

PcKey wait_key(void* state) {
    WindowDisplay& window = of(state);
    run_events(window, 0, key_or_close);
    if (window.close_asked) answer_close(window);
    PcKey key = window.keys.front();
    window.keys.pop_front();
    return key;
}

void discard_keys(void* state) {
    WindowDisplay& window = of(state);
    take_waiting_events(window);
    window.keys.clear();
}

// Only the key prompt pauses: the key it then takes ends the run.
void pause_display(void* state, long milliseconds) {
    WindowDisplay& window = of(state);
    window.key_prompt_ran = true;
    run_events(window, now_ms(window) + static_cast<std::uint64_t>(milliseconds), closed);
    if (window.close_asked) answer_close(window);
}

bool variable_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// SDL's video on the desktop the environment names (Wayland, X11), else on the bare console
// (KMSDRM); only those are tried, so that no other's library complains on standard error.
// SDL would fall back to drawing nowhere (its offscreen driver): that is no window, unless
// SDL_VIDEODRIVER asks for it (the tests do).
bool start_video(std::string& error) {
    bool chosen = variable_set("SDL_VIDEODRIVER");
    std::string drivers;
    if (variable_set("WAYLAND_DISPLAY")) drivers += "wayland,";
    if (variable_set("DISPLAY")) drivers += "x11,";
    drivers += "kmsdrm";
    if (!chosen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = chosen ? std::string("no window can be opened: ") + SDL_GetError()
                       : "no window can be opened: no display (tried " + drivers + ")";
        return false;
    }
    std::string driver = SDL_GetCurrentVideoDriver();
    if (!chosen && drivers.find(driver) == std::string::npos) {
        SDL_Quit();
        error = "no window can be opened: no display (tried " + drivers + ")";
        return false;
    }
    return true;
}

}  // namespace

bool window_stream_redirected(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
}

long window_vga_frame(const WindowDisplay& window) {
    std::uint64_t elapsed = now_ms(window) - window.start_ms;
    return static_cast<long>(static_cast<double>(elapsed) * vga_frames_per_second / 1000.0);
}

bool window_open(WindowDisplay& window, const WindowOptions& options, std::string& error) {
    window.options = options;
    if (!load_vga_font(options.mode.glyph_height, options.font_path, window.font, error)) {
        return false;
    }
    // The software frame buffer (no OpenGL probed: one thread, a small footprint), into
    // which the window scales its picture itself, where it changed; SDL's hands off the
    // signals and the screensaver.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!start_video(error)) return false;
    int scale = initial_scale();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window.window = SDL_CreateWindow("zorble", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     box_width * scale, box_height * scale, flags);
    if (!window.window || !SDL_GetWindowSurface(window.window)) {
        error = std::string("no window can be opened: ") + SDL_GetError();
        window_shut(window);
        return false;
    }
    SDL_SetWindowMinimumSize(window.window, box_width / 4, box_height / 4);
    start_picture(options.mode, window.picture);
    window.start_ms = now_ms(window);
    window_keys_start(window.keyboard);
    window_present(window);
    return true;
}

void window_shut(WindowDisplay& window) {
    if (window.window) SDL_DestroyWindow(window.window);
    window.window = nullptr;
    SDL_Quit();
}

Display window_display(WindowDisplay& window) {
    return {.state = &window,
            .open = open_display,
            .start = start_display,
            .show = show_frame,
            .close = close_display,
            .key_waiting = key_waiting,
            .begin_wait = begin_wait,
            .wait_key = wait_key,
            .discard_keys = discard_keys,
            .pause = pause_display};
}

}  // namespace zorble
