#pragma once
// What the kernel says about a child process, read from /proc: for tests of how children are
// started and ended.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::testing {

// The descriptors `pid` holds open, in ascending order.
std::vector<int> open_descriptors(pid_t pid);

// The value of one "Name:\tvalue" line of /proc/<pid>/status, empty when absent.
std::string status_field(pid_t pid, std::string_view name);

// When `pid` started, in clock ticks after boot (field 22 of /proc/<pid>/stat); 0 when gone.
unsigned long long start_ticks(pid_t pid);

// Running: neither gone nor a zombie.
bool process_running(pid_t pid);

// The running processes whose process group is `pgid`.
std::vector<pid_t> running_group_members(pid_t pgid);

// The children of this process, from every thread's children list.
std::vector<pid_t> children_of_this_process();

// A listening TCP socket on the loopback address, opened without close-on-exec as the studio's
// own sockets are: what a child must not inherit. -1 when it cannot be made.
int open_inheritable_listener();

// Polls `done` every 10 ms until it holds or `limit` has passed; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace brevonix::testing
