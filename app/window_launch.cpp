/*
 * Replaces this process with the window program, handing on the saved argument array. A successful
 * execv never returns, so whatever follows it deals with failure and ends in status 2.
 */
#include "app/window_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorble {
namespace {

constexpr const char* window_program = "zorble-window";
constexpr int no_window_status = 2;

char** program_arguments = nullptr;

// The folder of the running program, from the kernel's link to it.
std::string own_folder() {
    char path[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string folder(path, static_cast<std::size_t>(length));
    // Keeps the final slash: "/usr/bin/zorble" gives "/usr/bin/".
    return folder.substr(0, folder.rfind('/') + 1);
}

}  // namespace

void keep_program_arguments(char** argv) {
    program_arguments = argv;
}

Display start_window_program() {
    // The loop fills the first slot with the path; the second ends the list.
    char* no_arguments[] = {nullptr, nullptr};
    char** argv = program_arguments ? program_arguments : no_arguments;
    std::string folder = own_folder();
    std::string places[] = {folder + window_program,
                            folder + ZORBLE_LIBEXEC_FROM_BIN "/" + window_program};
    int error = ENOENT;
    for (const std::string& place : places) {
        // Without a folder the paths would be relative to the working directory, so nothing is
        // tried and ENOENT stands.
        if (folder.empty()) break;
        argv[0] = const_cast<char*>(place.c_str());
        execv(place.c_str(), argv);
        // A later ENOENT doesn't hide a more telling failure: EACCES, then ENOENT, reports EACCES.
        if (errno != ENOENT || error == ENOENT) error = errno;
    }
    if (error == ENOENT) {
        std::fprintf(stderr, "zorble: no window can be opened: %s is not installed\n",
                     window_program);
    } else {
        std::fprintf(stderr, "zorble: no window can be opened: %s: %s\n", window_program,
                     std::strerror(error));
    }
    std::exit(no_window_status);
}

}  // namespace zorble
