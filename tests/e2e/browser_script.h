#pragma once
// What the browser tests share: the folder of the test program (the studio's program is built
// beside it), running one node script to its end, and a recording default web browser.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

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

// A desktop whose handler of web addresses appends each address it is given to `opened`: the
// handler is a desktop entry in `home`/data/applications, made the default for http and https
// by `home`/xdg-config/mimeapps.list. A program started with XDG_DATA_HOME and XDG_CONFIG_HOME
// set to those two folders uses it.
inline void install_recording_browser(const std::filesystem::path& home, const std::filesystem::path& opened) {
    namespace fs = std::filesystem;
    const fs::path recorder = home / "record-uri";
    write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    fs::create_directories(home / "data" / "applications");
    write_file(home / "data" / "applications" / "recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + recorder.string() + " %u\n");
    fs::create_directories(home / "xdg-config");
    write_file(home / "xdg-config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n");
}

}  // namespace brevonix::testing
