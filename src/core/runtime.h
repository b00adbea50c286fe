#pragma once
// The asynchronous run time: a small pool of worker threads for network I/O and timers, a
// blocking pool for short work that touches disks and databases, and lanes of their own for
// work that may take long, so that a slow job can never hold up a short read. Asio types stay
// out of this header.
#include <atomic>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace brevonix::app {

// Where a piece of work runs. Each lane has threads of its own and queues what comes while they
// are all busy, so the threads and child processes one kind of work can take are bounded.
enum class Lane {
    Short,    // quick reads, lists, cancels: the blocking pool
    Ordered,  // one at a time, in the order the work came (the synchronous commands)
    Outside,  // waits on other machines or programs: downloads, model and gateway calls, updates
    Media,    // child tools and heavy decoding: media jobs, transcription, image operations
    Files,    // long file work: imports, exports, archives, packing, scans, rebuilds
};

struct LaneSizes {
    unsigned outside = 16;  // mostly waiting on the network; each transfer is capped in size
    unsigned media = 0;     // 0: half the cores, at least 2 and at most 4 (each tool uses several)
    unsigned files = 2;     // the disk is shared: more at once only adds seeking
};

class Runtime {
public:
    Runtime(unsigned workers, unsigned blocking_threads, LaneSizes lanes = {});
    ~Runtime();  // raises stopping(), then stops every pool and joins its threads
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io();
    // Runs `task` on the blocking pool; exceptions escaping it are the caller's to catch.
    void spawn_blocking(std::function<void()> task);
    // Runs `task` in `lane`; exceptions escaping it are the caller's to catch.
    void spawn_in(Lane lane, std::function<void()> task);
    // Runs `task` on a worker thread of the I/O pool.
    void spawn(std::function<void()> task);
    // Blocks until every task queued so far has finished (tests, orderly exit).
    void drain();
    // Raised when the run time begins to stop: work that waits on other machines passes it as its
    // cancel flag, so that the exit, which joins every lane, does not wait out a network limit.
    const std::atomic<bool>& stopping() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevonix::app
