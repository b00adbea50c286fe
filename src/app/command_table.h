#pragma once
#include "core/dispatcher.h"

namespace brevonix::app {

// Every command of the interface, with its exact name, mode and argument keys. Commands
// whose work has not been built yet check their arguments and then fail with a structured
// error naming the command; each subsystem replaces their work with `implement`.
CommandTable build_command_table();

// The error of a listed command whose work is not available in this build.
[[noreturn]] void fail_not_available(std::string_view command);

}  // namespace brevonix::app
