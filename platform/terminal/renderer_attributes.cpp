// The renderer's attributes and colours: a cell attribute as the terminal's colours show it
// (the 16 ANSI colours, the PC's own in direct colour, or the monochrome display's), and the
// pen the terminal draws and erases with.
#include "platform/terminal/renderer_parts.h"

namespace zorble::rendering {
namespace {

constexpr std::string_view pen_reset = "\x1b[0m";

int ansi_colour(int pc_colour) {
    return ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
}

// The blink bit is sent only where the terminal shows it as blinking: the framebuffer console
// would show a bright background instead, where steady text is the nearer look.
bool shows_blink(const TerminalTraits& traits, int attribute) {
    return (attribute & 128) != 0 && traits.blink;
}

// ESC[0;<fg>;<bg>[;5]m in the 16 ANSI colours: the whole attribute, so that nothing of the
// terminal's own colours shows through.
void append_ansi_attribute(const TerminalTraits& traits, int attribute, std::string& out) {
    int foreground = attribute & 15;
    out += "\x1b[0;";
    append_number(out, (foreground & 8 ? 90 : 30) + ansi_colour(foreground & 7));
    out += ';';
    append_number(out, 40 + ansi_colour(background_of(attribute)));
    if (shows_blink(traits, attribute)) out += ";5";
    out += 'm';
}

void append_rgb(int selector, int pc_colour, std::string& out) {
    append_number(out, selector);
    out += ";2";
    for (int channel : pc_colour_rgb[pc_colour]) {
        out += ';';
        append_number(out, channel);
    }
}

// The PC's own colours, sending only what differs from the pen the terminal has.
void append_direct_attribute(const TerminalTraits& traits, int attribute, int pen,
                             std::string& out) {
    bool whole = pen < 0;
    std::string parts = whole ? "0" : "";
    auto add = [&parts](auto append) {
        if (!parts.empty()) parts += ';';
        append();
    };
    if (whole || (pen & 15) != (attribute & 15)) {
        add([&] { append_rgb(38, attribute & 15, parts); });
    }
    if (whole || background_of(pen) != background_of(attribute)) {
        add([&] { append_rgb(48, background_of(attribute), parts); });
    }
    bool blink = shows_blink(traits, attribute);
    if (whole ? blink : blink != shows_blink(traits, pen)) {
        add([&] { parts += blink ? "5" : "25"; });
    }
    if (parts.empty()) return;  // a difference the terminal does not show
    out += "\x1b[";
    out += parts;
    out += 'm';
}

// No colour at all: the attribute as the PC's monochrome display showed it. Intensity is
// bold, foreground 1 on background 0 is underlined, foreground 0 on background 7 reversed.
void append_monochrome_attribute(const TerminalTraits& traits, int attribute, std::string& out) {
    int foreground = attribute & 7;
    int background = background_of(attribute);
    out += "\x1b[0";
    if (attribute & 8) out += ";1";
    if (foreground == 1 && background == 0) out += ";4";
    if (foreground == 0 && background == 7) out += ";7";
    if (shows_blink(traits, attribute)) out += ";5";
    out += 'm';
}

}  // namespace

void append_attribute(const TerminalTraits& traits, int attribute, int pen, std::string& out) {
    if (!traits.colour) {
        append_monochrome_attribute(traits, attribute, out);
    } else if (traits.direct_colour) {
        append_direct_attribute(traits, attribute, pen, out);
    } else {
        append_ansi_attribute(traits, attribute, out);
    }
}

void set_pen(Renderer& renderer, int attribute, std::string& out) {
    if (renderer.pen == attribute) return;
    append_attribute(renderer.traits, attribute, renderer.pen, out);
    renderer.pen = attribute;
    record_pen(renderer);
}

void record_pen(Renderer& renderer) {
    ledger_record(ledger_of(renderer), TerminalChange::pen, pen_reset);
}

}  // namespace zorble::rendering
