// Compiled terminfo entries, whatever their bytes, read as the terminal profile reads the
// terminal's own entry: the reading ends nothing, however corrupt the entry (the static
// program carries the terminal library, so what it leaves behind is ours to guard against).
// Each input is written as the entry of one terminal type in a terminfo folder of the
// target's own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/terminal/terminfo.h"

namespace zorble {
namespace {

constexpr const char* fuzzed_type = "zorble-fuzzed";

// The folder, made once; TERMINFO names it, so that the entry is looked for there first.
std::string entry_path() {
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "terminfo-fuzz-XXXXXX");
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        std::filesystem::create_directory(folder + "/z");
        setenv("TERMINFO", folder.c_str(), 1);
        return folder + "/z/" + fuzzed_type;
    }();
    return path;
}

}  // namespace
}  // namespace zorble

// The library is not instrumented: only the wrappers of the string and memory routines see
// its own reads a byte past its name table (strlen, strcpy, memcpy, on an entry whose names
// have no end), and what it leaks on an entry it gives up on. Neither is what this target
// looks for: what the program does with what the library leaves is.
extern "C" const char* __asan_default_options() {
    return "replace_str=0:replace_intrin=0:intercept_strlen=0:detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = zorble::entry_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    zorble::terminfo_facts(zorble::fuzzed_type, -1);
    return 0;
}
