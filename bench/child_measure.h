#pragma once
// Measuring helpers shared by the benchmarks: the machine's load, and work run in a child
// process so that its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace brevonix::bench {

inline std::string load_average() {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return buf;
}

// Runs `work` in a child process; returns what it wrote into the pipe and its peak RSS (MB).
template <class T, class Work>
inline std::pair<T, double> in_child(Work&& work) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        T result{};
        try {
            result = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child failed: %s\n", e.what());
            std::_Exit(1);
        }
        if (::write(fds[1], &result, sizeof result) != sizeof result) std::_Exit(1);
        std::_Exit(0);
    }
    ::close(fds[1]);
    T result{};
    const bool got = ::read(fds[0], &result, sizeof result) == sizeof result;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!got) throw std::runtime_error("a measuring child process failed");
    return {result, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace brevonix::bench
