#pragma once
// What a stuck child process is doing, for the message of a test that gave up waiting on it.
#include <sys/types.h>

#include <string>

namespace brevonix::testing {

// Every thread's stack of `pid` through gdb when it is installed; otherwise each thread's
// kernel wait channel and current system call from /proc. Never throws.
std::string describe_stuck_process(pid_t pid);

}  // namespace brevonix::testing
