#include "platform/restart.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace brevonix::platform {

namespace {
std::vector<std::string> g_program_arguments;
std::string g_program_path;
std::atomic<bool> g_restart_requested{false};
}  // namespace

void remember_program_arguments(int argc, char** argv) {
    g_program_arguments.assign(argv, argv + argc);
    char own[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", own, sizeof own - 1);
    if (n > 0) g_program_path.assign(own, static_cast<std::size_t>(n));
}

void mark_restart_requested() { g_restart_requested.store(true); }

bool restart_requested() { return g_restart_requested.load(); }

void restart_program() {
    std::vector<char*> argv;
    static char fallback[] = "brevonix";
    for (auto& a : g_program_arguments) argv.push_back(a.data());
    if (argv.empty()) argv.push_back(fallback);
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The path /proc/self/exe named at start: after an update it holds the new program, while
    // /proc/self/exe itself still names the old file, moved out with the old folder.
    int err = ENOENT;
    if (!g_program_path.empty()) {
        ::execv(g_program_path.c_str(), argv.data());
        err = errno;
    }
    ::execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "brevonix: cannot start again (%s)\n", std::strerror(err));
}

}  // namespace brevonix::platform
