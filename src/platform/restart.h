#pragma once
// Starting the program again: a shell marks the restart and ends its event loop; once the
// process has wound down (servers stopped, locks released) the entry point replaces it with
// a fresh run of the program file, which after an update is the new version.
namespace brevonix::platform {

// The arguments the program was started with, kept for the restart.
void remember_program_arguments(int argc, char** argv);
void mark_restart_requested();
bool restart_requested();
// Replaces this process with the program file /proc/self/exe named at start (where an update
// puts the new version) and the remembered arguments; /proc/self/exe itself when that fails.
// Returns only when both fail (the reason is printed to standard error).
void restart_program();

}  // namespace brevonix::platform
