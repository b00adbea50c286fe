#include "app/signals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

void spawn_unix_signal_guard(WindowShell& shell, std::filesystem::path config_dir) {
    struct sigaction sa {};
    sa.sa_handler = handle_unix_termination_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    std::thread([&shell, config_dir = std::move(config_dir)] {
        while (!UNIX_EXIT_SIGNAL_FLAG.load()) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        run_exit_steps(shell, config_dir);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::_exit(0);
    }).detach();
}

}  // namespace brevonix::app
