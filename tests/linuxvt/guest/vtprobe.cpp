// The probe inside the test guest: what the console of tty1 shows and how its keyboard is
// set, told on standard output (the serial line) as one line of words. Static, like the
// program under test, so the guest needs no libraries.
//
//   vtprobe screen              rows cols cursor_row cursor_col, then each row's cells
//                               as hex pairs of character and attribute
//   vtprobe wait TEXT MS [N]    waits until TEXT (or, with N, TEXT N times) is on the screen,
//                               polling every 5 ms, at most MS ms; "found" or "timeout"
//   vtprobe until MS ROW HEX [CROW CCOL]
//                               waits until row ROW (from 1) starts with the codes HEX
//                               (hex pairs) and, where given, the cursor stands at row CROW,
//                               column CCOL (from 1); "found" or "timeout"
//   vtprobe keyboard            mode=K_... ledflags=0xNN leds=0xNN of tty1's keyboard
//   vtprobe vga                 the attribute controller's blink-enable bit and the
//                               cursor's scan lines (text mode)
//   vtprobe type TEXT           types TEXT into tty1 as if from its keyboard (TIOCSTI);
//                               \r and \n in TEXT as written
//   vtprobe keyboard-irqs [AT MS]
//                               the interrupts the PS/2 keyboard has raised so far (one
//                               per byte it sent); with AT, after waiting until there are
//                               at least AT of them, at most MS ms
//   vtprobe default-signals CMD...
//                               runs CMD with SIGINT and SIGQUIT at their default actions,
//                               as a login gives them (a shell's background job has them
//                               ignored)
//   vtprobe unicode             sets tty1's keyboard to Unicode mode (K_UNICODE)
//   vtprobe hangup              hangs tty1 up (TIOCVHANGUP), as a login or session manager
//                               does at the end of a session
//   vtprobe as-user UID CMD...  runs CMD as the ordinary user UID (group UID too)
//   vtprobe settings            tty1's terminal settings: icrnl, onlcr, icanon, echo, isig,
//                               each as 1 or 0
//   vtprobe listen              stays, as an input device of the console's keyboard that
//                               takes its bell and LEDs: the bells so far in /tmp/bells,
//                               the LEDs last set in /tmp/leds
#include <fcntl.h>
#include <grp.h>
#include <linux/kd.h>
#include <linux/uinput.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* console_tty = "/dev/tty1";
constexpr const char* console_cells = "/dev/vcsa1";

struct Screen {
    int rows = 0, columns = 0, cursor_row = 0, cursor_column = 0;
    std::string cells;  // character, attribute, ...
};

bool read_screen(Screen& screen) {
    int fd = open(console_cells, O_RDONLY);
    if (fd < 0) return false;
    std::string bytes(4 + 2 * 200 * 100, '\0');
    ssize_t count = pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    if (count < 4) return false;
    auto at = [&](int i) { return static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]); };
    screen.rows = at(0);
    screen.columns = at(1);
    screen.cursor_column = at(2);
    screen.cursor_row = at(3);
    screen.cells = bytes.substr(4, static_cast<std::size_t>(count - 4));
    return true;
}

std::string screen_text(const Screen& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.cells.size(); i += 2)
        text += screen.cells[i];
    return text;
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1))
        ++count;
    return count;
}

void sleep_ms(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

int print_screen() {
    Screen screen;
    if (!read_screen(screen)) return 1;
    std::printf("%d %d %d %d", screen.rows, screen.columns, screen.cursor_row,
                screen.cursor_column);
    for (int row = 0; row < screen.rows; ++row) {
        std::putchar(' ');
        for (int column = 0; column < screen.columns; ++column) {
            std::size_t at = 2 * static_cast<std::size_t>(row * screen.columns + column);
            std::printf("%02x%02x", static_cast<unsigned char>(screen.cells[at]),
                        static_cast<unsigned char>(screen.cells[at + 1]));
        }
    }
    std::putchar('\n');
    return 0;
}

// Waits for the screen to hold TEXT at least `times` times.
int wait_for(std::string_view text, long limit_ms, std::size_t times) {
    long give_up = now_ms() + limit_ms;
    for (;;) {
        Screen screen;
        bool shown = read_screen(screen) && occurrences(screen_text(screen), text) >= times;
        if (shown) {
            std::puts("found");
            return 0;
        }
        if (now_ms() >= give_up) {
            std::puts("timeout");
            return 0;
        }
        sleep_ms(5);
    }
}

bool row_starts_with(const Screen& screen, int row, std::string_view codes) {
    if (row < 1 || row > screen.rows) return false;
    std::string text;
    for (int column = 0; column < screen.columns; ++column)
        text += screen.cells[2 * static_cast<std::size_t>((row - 1) * screen.columns + column)];
    return text.compare(0, codes.size(), codes) == 0;
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

int wait_until(long limit_ms, int row, std::string_view hex, int cursor_row, int cursor_column) {
    const std::string codes = from_hex(hex);
    long give_up = now_ms() + limit_ms;
    for (;;) {
        Screen screen;
        bool there = read_screen(screen) && row_starts_with(screen, row, codes) &&
                     (cursor_row == 0 || (screen.cursor_row + 1 == cursor_row &&
                                          screen.cursor_column + 1 == cursor_column));
        if (there || now_ms() >= give_up) {
            std::puts(there ? "found" : "timeout");
            return 0;
        }
        sleep_ms(5);
    }
}

const char* mode_name(int mode) {
    switch (mode) {
        case K_RAW:
            return "K_RAW";
        case K_XLATE:
            return "K_XLATE";
        case K_MEDIUMRAW:
            return "K_MEDIUMRAW";
        case K_UNICODE:
            return "K_UNICODE";
        case K_OFF:
            return "K_OFF";
        default:
            return "unknown";
    }
}

int print_keyboard() {
    int fd = open(console_tty, O_RDONLY | O_NOCTTY);
    if (fd < 0) return 1;
    int mode = -1;
    unsigned char flags = 0;
    unsigned char leds = 0;
    ioctl(fd, KDGKBMODE, &mode);
    ioctl(fd, KDGKBLED, &flags);
    ioctl(fd, KDGETLED, &leds);
    close(fd);
    std::printf("mode=%s ledflags=0x%02x leds=0x%02x\n", mode_name(mode), flags, leds);
    return 0;
}

// The VGA's attribute controller mode register (index 0x10): bit 3 enables blink, so that
// attribute bit 7 blinks the character instead of brightening the background.
int print_vga() {
    if (ioperm(0x3C0, 0x20, 1) != 0) return 1;
    inb(0x3DA);                // the address/data flip-flop to address
    outb(0x10 | 0x20, 0x3C0);  // index 0x10, with the palette address source kept on
    unsigned mode = inb(0x3C1);
    inb(0x3DA);
    outb(0x20, 0x3C0);
    outb(0x0A, 0x3D4);
    unsigned start = inb(0x3D5);
    outb(0x0B, 0x3D4);
    unsigned end = inb(0x3D5);
    std::printf("blink=%u cursor_start=%u cursor_end=%u\n", (mode >> 3) & 1, start, end);
    return 0;
}

// The count of interrupt 1 (the i8042's keyboard port) in /proc/interrupts.
unsigned long keyboard_interrupts() {
    FILE* in = std::fopen("/proc/interrupts", "r");
    if (in == nullptr) return 0;
    char line[512];
    unsigned long count = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::sscanf(line, " 1: %lu", &count) == 1) break;
    }
    std::fclose(in);
    return count;
}

int print_keyboard_interrupts(unsigned long at_least, long limit_ms) {
    long give_up = now_ms() + limit_ms;
    unsigned long count = keyboard_interrupts();
    while (count < at_least && now_ms() < give_up) {
        sleep_ms(1);
        count = keyboard_interrupts();
    }
    std::printf("%lu\n", count);
    return 0;
}

int run_with_default_signals(char** command) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execvp(command[0], command);
    return 127;
}

int set_unicode_mode() {
    int fd = open(console_tty, O_RDONLY | O_NOCTTY);
    if (fd < 0) return 1;
    int failed = ioctl(fd, KDSKBMODE, K_UNICODE);
    close(fd);
    return failed != 0;
}

int type_text(std::string_view text) {
    int fd = open(console_tty, O_RDONLY | O_NOCTTY);
    if (fd < 0) return 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            c = text[++i] == 'r' ? '\r' : '\n';
        }
        ioctl(fd, TIOCSTI, &c);
    }
    close(fd);
    std::puts("typed");
    return 0;
}

int hang_up() {
    int fd = open(console_tty, O_RDONLY | O_NOCTTY);
    if (fd < 0) return 1;
    int failed = ioctl(fd, TIOCVHANGUP, 0);
    close(fd);
    return failed != 0;
}

int run_as_user(const char* uid_text, char** command) {
    const auto uid = static_cast<uid_t>(std::strtoul(uid_text, nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 126;
    execvp(command[0], command);
    return 127;
}

int print_settings() {
    int fd = open(console_tty, O_RDONLY | O_NOCTTY);
    if (fd < 0) return 1;
    termios settings{};
    int failed = tcgetattr(fd, &settings);
    close(fd);
    if (failed != 0) return 1;
    auto on = [](tcflag_t flags, tcflag_t flag) { return (flags & flag) != 0 ? 1 : 0; };
    std::printf("icrnl=%d onlcr=%d icanon=%d echo=%d isig=%d\n", on(settings.c_iflag, ICRNL),
                on(settings.c_oflag, ONLCR), on(settings.c_lflag, ICANON),
                on(settings.c_lflag, ECHO), on(settings.c_lflag, ISIG));
    return 0;
}

void write_number(const char* path, unsigned value) {
    std::string part = std::string(path) + ".part";
    FILE* out = std::fopen(part.c_str(), "w");
    if (out == nullptr) return;
    std::fprintf(out, "%u\n", value);
    std::fclose(out);
    std::rename(part.c_str(), path);
}

int listen_to_console() {
    int fd = open("/dev/uinput", O_RDWR);
    if (fd < 0) return 1;
    ioctl(fd, UI_SET_EVBIT, EV_SND);
    ioctl(fd, UI_SET_SNDBIT, SND_TONE);
    ioctl(fd, UI_SET_EVBIT, EV_LED);
    for (int led : {LED_NUML, LED_CAPSL, LED_SCROLLL})
        ioctl(fd, UI_SET_LEDBIT, led);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strcpy(setup.name, "console bell and LEDs");
    if (ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ioctl(fd, UI_DEV_CREATE) != 0) return 1;
    unsigned bells = 0;
    unsigned leds = 0;
    write_number("/tmp/bells", bells);
    input_event event{};
    while (read(fd, &event, sizeof event) == sizeof event) {
        if (event.type == EV_SND && event.code == SND_TONE && event.value > 0) {
            write_number("/tmp/bells", ++bells);
        } else if (event.type == EV_LED && event.code <= LED_SCROLLL) {
            unsigned bit = 1u << event.code;
            leds = event.value ? leds | bit : leds & ~bit;
            write_number("/tmp/leds", leds);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "screen") return print_screen();
    if (command == "wait" && argc >= 4)
        return wait_for(argv[2], std::atol(argv[3]),
                        argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1);
    if (command == "until" && argc >= 5) {
        return wait_until(std::atol(argv[2]), std::atoi(argv[3]), argv[4],
                          argc >= 7 ? std::atoi(argv[5]) : 0, argc >= 7 ? std::atoi(argv[6]) : 0);
    }
    if (command == "keyboard") return print_keyboard();
    if (command == "vga") return print_vga();
    if (command == "type" && argc >= 3) return type_text(argv[2]);
    if (command == "unicode") return set_unicode_mode();
    if (command == "hangup") return hang_up();
    if (command == "settings") return print_settings();
    if (command == "as-user" && argc >= 4) return run_as_user(argv[2], argv + 3);
    if (command == "default-signals" && argc >= 3) return run_with_default_signals(argv + 2);
    if (command == "keyboard-irqs") {
        return print_keyboard_interrupts(argc >= 4 ? std::strtoul(argv[2], nullptr, 10) : 0,
                                         argc >= 4 ? std::atol(argv[3]) : 0);
    }
    if (command == "listen") return listen_to_console();
    std::fputs(
        "usage: vtprobe screen|wait|until|keyboard|keyboard-irqs|vga|type|listen|"
        "default-signals|unicode|hangup|settings|as-user\n",
        stderr);
    return 2;
}
