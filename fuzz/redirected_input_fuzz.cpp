// The redirected standard input: any bytes, read through the input's line-feed rules into
// the line editor with both streams redirected, give the lines, the bells and the stream
// bytes that a plain reading of the byte rules gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "fuzz/reference_editor.h"
#include "lifetime/runtime_error.h"
#include "platform/streams/standard_streams.h"

namespace zorble {
namespace {

struct Outcome {
    std::vector<std::string> lines;
    bool stopped = false;  // Ctrl+C; otherwise the input ended
    int bells = 0;
    std::string stream;
};

bool next_byte(void* context, PcKey& key) {
    int byte = read_input_byte(*static_cast<StandardInput*>(context));
    if (byte < 0) return false;
    key = {static_cast<std::uint8_t>(byte), 0};
    return true;
}

// The bytes as standard input: a memory file, read as a redirected file is.
int input_file(const std::string& bytes) {
    int fd = memfd_create("input", 0);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    return fd;
}

Outcome run_editor(const std::string& bytes) {
    Outcome outcome;
    StandardInput input;
    input.fd = input_file(bytes);
    KeySource keys{&input, false, nullptr, next_byte};
    TextScreen screen;
    open_text_screen(screen, {80, 25, 1, 1, true, true});
    Program program;
    try {
        for (;;)
            outcome.lines.push_back(read_line(screen, keys, program));
    } catch (const RuntimeError& error) {
        if (error.code != error::input_past_end) std::abort();
    } catch (const ProgramExit&) {
        outcome.stopped = true;
    }
    close(input.fd);
    outcome.bells = screen.bells;
    outcome.stream = screen.stream_bytes;
    return outcome;
}

// What reaches the stream when Ctrl+C or the end of the input ends the entry. The line is
// written to the stream only at Enter, but these two ends clear the line-entry mode and the
// echo, and then perform End of line, which rewrites the text from the cursor to the end.
// At the end of the input the typed-ahead characters are entered after that too, and
// their redraw writes the text from where they went in (Ctrl+C, a command, has entered
// them before). Each 255 among them goes out as the two codes passed for it, which only
// the line-entry mode would join into one.
std::string ending_bytes(const fuzz::ReferenceEntry& before, const fuzz::ReferenceEntry& after) {
    auto from = [&](int index) {
        std::string bytes;
        for (std::size_t i = static_cast<std::size_t>(index); i < after.text.size(); ++i) {
            bytes += after.text[i];
            if (after.text[i] == '\xff') bytes += '\xff';
        }
        return bytes;
    };
    bool group_entered =
        !after.stopped && !before.typed_ahead.empty() && after.bells == before.bells;
    return (group_entered ? from(before.cursor) : "") + from(after.end_of_line_from);
}

Outcome run_reference(const std::string& raw) {
    Outcome outcome;
    fuzz::ReferenceEntry entry;
    int bells = 0;
    for (char byte : fuzz::reference_input_bytes(raw)) {
        fuzz::ReferenceEntry before = entry;
        fuzz::reference_byte(entry, static_cast<std::uint8_t>(byte));
        if (entry.done) {
            outcome.lines.push_back(entry.text);
            outcome.stream += entry.text;
            bells += entry.bells;
            entry = {};
        } else if (entry.stopped) {
            outcome.stopped = true;
            outcome.stream += ending_bytes(before, entry);
            break;
        }
    }
    if (!outcome.stopped) {
        fuzz::ReferenceEntry before = entry;
        fuzz::reference_end_of_input(entry);
        outcome.stream += ending_bytes(before, entry);
    }
    outcome.bells = bells + entry.bells;
    return outcome;
}

void describe(const char* who, const Outcome& outcome) {
    std::fprintf(stderr, "%s: %zu lines,%s %d bells, %zu stream bytes\n", who, outcome.lines.size(),
                 outcome.stopped ? " stopped," : "", outcome.bells, outcome.stream.size());
    for (const std::string& line : outcome.lines)
        std::fprintf(stderr, "  line of %zu\n", line.size());
}

}  // namespace
}  // namespace zorble

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    zorble::Outcome got = zorble::run_editor(bytes);
    zorble::Outcome wanted = zorble::run_reference(bytes);
    if (got.lines != wanted.lines || got.stopped != wanted.stopped || got.bells != wanted.bells ||
        got.stream != wanted.stream) {
        zorble::describe("editor", got);
        zorble::describe("rules", wanted);
        std::abort();
    }
    return 0;
}
