#pragma once
// The asynchronous run time: a small pool of worker threads for network I/O and timers,
// and a separate blocking pool for the work that touches disks, databases and child
// processes. Asio types stay out of this header.
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace brevonix::app {

class Runtime {
public:
    Runtime(unsigned workers, unsigned blocking_threads);
    ~Runtime();  // stops both pools and joins their threads
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io();
    // Runs `task` on the blocking pool; exceptions escaping it are the caller's to catch.
    void spawn_blocking(std::function<void()> task);
    // Runs `task` on a worker thread of the I/O pool.
    void spawn(std::function<void()> task);
    // Blocks until every task queued so far has finished (tests, orderly exit).
    void drain();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevonix::app
