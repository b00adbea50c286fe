#include "app/signals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "agent/control_file.h"
#include "core/core_services.h"
#include "media_tasks/task_registry.h"

namespace brevonix::app {

std::atomic<bool> UNIX_EXIT_SIGNAL_FLAG{false};

extern "C" void handle_unix_termination_signal(int) {
    // Only an atomic store: everything else happens on the guard thread.
    UNIX_EXIT_SIGNAL_FLAG.store(true);
}

void run_exit_steps(WindowShell& shell, const std::filesystem::path& config_dir) {
    media_tasks::global_task_registry().kill_all();
    mcp_host::remove_control_file(config_dir);
    shell.request_exit(0);
}

UnixSignalGuard::UnixSignalGuard(WindowShell& shell, std::filesystem::path config_dir)
    : shell_(shell), config_dir_(std::move(config_dir)) {
    thread_ = std::thread([this] { watch(); });
}

UnixSignalGuard::~UnixSignalGuard() {
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
    }
    stopped_cv_.notify_all();
    thread_.join();
}

void UnixSignalGuard::watch() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mu_);
    // A signal handler cannot notify a condition variable: the flag is polled.
    while (!stopped_ && !UNIX_EXIT_SIGNAL_FLAG.load()) stopped_cv_.wait_for(lock, 150ms);
    if (stopped_) return;
    // Under the lock, so that the shell cannot go while the steps use it.
    run_exit_steps(shell_, config_dir_);
    // The event loop has two seconds to end and the program to stop this guard in order.
    if (stopped_cv_.wait_for(lock, 2s, [this] { return stopped_; })) return;
    ::_exit(0);
}

std::unique_ptr<UnixSignalGuard> spawn_unix_signal_guard(WindowShell& shell, std::filesystem::path config_dir) {
    struct sigaction sa {};
    sa.sa_handler = handle_unix_termination_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    return std::make_unique<UnixSignalGuard>(shell, std::move(config_dir));
}

}  // namespace brevonix::app
