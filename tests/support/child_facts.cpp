#include "support/child_facts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace brevonix::testing {

namespace fs = std::filesystem;

namespace {

fs::path proc_dir(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

// The fields of /proc/<pid>/stat after the command name (which may hold spaces and
// parentheses, so the last ")" ends it): state, ppid, pgrp, ... up to the start time; empty
// when gone.
std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in(proc_dir(pid) / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(stat.substr(close + 1));
    std::vector<std::string> out;
    for (std::string word; rest >> word && out.size() < 20;) out.push_back(word);
    return out;
}

template <class Int>
bool parse(std::string_view text, Int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<int> open_descriptors(pid_t pid) {
    std::vector<int> out;
    std::error_code ec;
    for (fs::directory_iterator it(proc_dir(pid) / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        int fd = -1;
        if (parse(it->path().filename().string(), fd)) out.push_back(fd);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string status_field(pid_t pid, std::string_view name) {
    std::ifstream in(proc_dir(pid) / "status");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || std::string_view(line).substr(0, colon) != name) continue;
        const auto value = line.find_first_not_of(" \t", colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

unsigned long long start_ticks(pid_t pid) {
    const auto fields = stat_fields(pid);
    unsigned long long ticks = 0;
    return fields.size() == 20 && parse(fields[19], ticks) ? ticks : 0;
}

bool process_running(pid_t pid) {
    const auto fields = stat_fields(pid);
    return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

std::vector<pid_t> running_group_members(pid_t pgid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        pid_t pid = 0;
        if (!parse(it->path().filename().string(), pid)) continue;
        const auto fields = stat_fields(pid);
        pid_t group = 0;
        if (fields.size() >= 3 && fields[0] != "Z" && fields[0] != "X" && parse(fields[2], group) && group == pgid)
            out.push_back(pid);
    }
    return out;
}

std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "children");
        for (std::string word; in >> word;) {
            pid_t pid = 0;
            if (parse(word, pid)) out.push_back(pid);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

int open_inheritable_listener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace brevonix::testing
