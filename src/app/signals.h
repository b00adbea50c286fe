#pragma once
// SIGTERM, SIGINT and SIGHUP end the studio in order: running media jobs are killed, the
// control file is deleted, the shell is asked to exit, and two seconds later the process
// ends whatever the event loop is doing.
#include <atomic>
#include <filesystem>

namespace brevonix::app {

class WindowShell;

extern std::atomic<bool> UNIX_EXIT_SIGNAL_FLAG;

extern "C" void handle_unix_termination_signal(int);

// The steps the guard takes once a signal arrived, apart from the final hard exit.
void run_exit_steps(WindowShell& shell, const std::filesystem::path& config_dir);

// Installs the handlers and starts the detached guard thread that polls the flag every 150 ms.
void spawn_unix_signal_guard(WindowShell& shell, std::filesystem::path config_dir);

}  // namespace brevonix::app
