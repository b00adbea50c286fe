#pragma once
// Starting the real program's browser shell on a private home and asking it for its health,
// for the benchmarks that time its start-up or read its idle memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/control_file.h"

namespace brevonix::bench {

// The status line of GET /v1/health on the port, or empty when nothing answers yet.
inline std::string health_status(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string status;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[256];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) status.assign(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (auto eol = status.find("\r\n"); eol != std::string::npos) status.resize(eol);
    return status;
}

inline std::uint16_t port_from_control_file(const std::filesystem::path& config_dir) {
    std::ifstream in(mcp_host::control_file_path(config_dir));
    const auto control = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    return control.is_object() ? control.value("port", std::uint16_t{0}) : std::uint16_t{0};
}

inline long resident_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct CoreRun {
    double ms = -1;  // process start to the first answer of /v1/health; -1 when none came
    std::string status;
    long rss_kb = -1;  // resident memory `idle_seconds` after that answer, when asked
};

// Starts `program --browser` with BREVONIX_HOME=home, waits up to `deadline_s` for its health,
// then (with `idle_seconds` > 0) waits that long and reads its resident memory; ends it with
// SIGTERM.
inline CoreRun launch_core(const std::string& program, const std::filesystem::path& home, double deadline_s,
                           int idle_seconds) {
    using Clock = std::chrono::steady_clock;
    const std::filesystem::path config_dir = home / "config";
    std::filesystem::remove(mcp_host::control_file_path(config_dir));
    std::fflush(stdout);  // the child must not inherit unwritten output
    const auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("BREVONIX_HOME", home.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
        ::execl(program.c_str(), program.c_str(), "--browser", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    CoreRun run;
    while (std::chrono::duration<double>(Clock::now() - start).count() < deadline_s) {
        if (std::uint16_t port = port_from_control_file(config_dir)) {
            run.status = health_status(port);
            if (!run.status.empty()) {
                run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (idle_seconds > 0 && run.ms >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        run.rss_kb = resident_kb(pid);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return run;
}

}  // namespace brevonix::bench
