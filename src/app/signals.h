#pragma once
// SIGTERM, SIGINT and SIGHUP end the studio in order: running media jobs are killed, the
// control file is deleted, the shell is asked to exit, and two seconds later the process
// ends whatever the event loop is doing.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace brevonix::app {

class WindowShell;

extern std::atomic<bool> UNIX_EXIT_SIGNAL_FLAG;

extern "C" void handle_unix_termination_signal(int);

// The steps the guard takes once a signal arrived, apart from the final hard exit.
void run_exit_steps(WindowShell& shell, const std::filesystem::path& config_dir);

// The guard thread, which polls the flag every 150 ms. It acts on the shell only while it
// exists: destroying it stops and joins the thread, so it must go before the shell does. A
// signal that arrives after that only sets the flag; the shutdown under way goes on.
class UnixSignalGuard {
public:
    UnixSignalGuard(WindowShell& shell, std::filesystem::path config_dir);
    ~UnixSignalGuard();
    UnixSignalGuard(const UnixSignalGuard&) = delete;
    UnixSignalGuard& operator=(const UnixSignalGuard&) = delete;

private:
    void watch();

    WindowShell& shell_;
    const std::filesystem::path config_dir_;
    std::mutex mu_;
    std::condition_variable stopped_cv_;
    bool stopped_ = false;
    std::thread thread_;
};

// Installs the handlers and starts the guard.
[[nodiscard]] std::unique_ptr<UnixSignalGuard> spawn_unix_signal_guard(WindowShell& shell,
                                                                       std::filesystem::path config_dir);

}  // namespace brevonix::app
