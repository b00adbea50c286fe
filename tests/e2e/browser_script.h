#pragma once
// What the browser tests share: the folder of the test program (the studio's program is built
// beside it) and running one node script to its end.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace brevonix::testing {

inline std::filesystem::path test_program_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// The script's exit status; 128 + the signal when one ended it; -1 when it could not start.
inline int run_to_end(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace brevonix::testing
