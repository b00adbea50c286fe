#include "support/process_dump.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brevonix::testing {

namespace {

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string gdb_stacks(pid_t pid) {
    if (!std::filesystem::exists("/usr/bin/gdb")) return {};
    const std::string command =
        "/usr/bin/gdb -p " + std::to_string(pid) + " -batch -nx -ex 'thread apply all bt 30' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

}  // namespace

std::string describe_stuck_process(pid_t pid) {
    try {
        if (std::string stacks = gdb_stacks(pid); stacks.find("Thread") != std::string::npos) return stacks;
        std::ostringstream out;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks))
            out << "thread " << task.path().filename().string() << ": " << first_line(task.path() / "comm")
                << ", waiting in " << first_line(task.path() / "wchan") << ", system call "
                << first_line(task.path() / "syscall") << "\n";
        return out.str();
    } catch (const std::exception& e) {
        return std::string("(the process could not be described: ") + e.what() + ")";
    }
}

}  // namespace brevonix::testing
